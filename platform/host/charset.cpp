/*
 * Wraps a line backend so that the door keeps writing and reading CP437 while the caller's
 * terminal works in UTF-8. with_charset() adds the layer, and for Auto start() settles from the
 * terminal type whether it translates or passes bytes through. Output runs from send() through the
 * intensity filter or the glyph conversion to the wrapped line. Input is pulled and decoded when
 * has_input() is asked, then waits in a queue for take().
 */
#include "platform/host/charset.h"

#include <cstring>

#include <deque>

#include "platform/host/cp437.h"
#include "platform/host/line_backend.h"
#include "platform/host/sgr_intensity.h"
#include "platform/pc.h"

namespace pc {

namespace {

// Changes only A to Z, whatever the locale, so names compare the same everywhere.
std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// rfind() with position 0 can match only at the start, so the rest of the string is not searched.
bool starts_with(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

// The translation as a layer over the real line; everything else passes.
class CharsetLine : public LineBackend {
public:
    CharsetLine(std::unique_ptr<LineBackend> line, Charset charset, std::string terminal_type)
        : line_(std::move(line)), charset_(charset), utf8_(charset == Charset::Utf8),
          terminal_type_(std::move(terminal_type))
    {
        // The parameter `line` was moved from in the initializer list, so the member has to be
        // used here.
        show_state_of(*line_);
    }

    bool prepare(std::string &error) override { return line_->prepare(error); }
    bool start(std::string &error) override
    {
        if (!line_->start(error))
            return false;
        // The line can be asked only once it has started; a type given by the caller skips this
        // wait.
        if (charset_ == Charset::Auto && terminal_type_.empty())
            terminal_type_ = line_->await_terminal_type(TERMINAL_TYPE_WAIT_MS);
        if (charset_ == Charset::Auto)
            utf8_ = terminal_wants_utf8(terminal_type_);
        return true;
    }
    std::string where() const override { return line_->where(); }
    void shutdown() override
    {
        // Bytes the intensity filter still holds must go out while the wrapped line can send them.
        std::string held;
        intensity_.flush(held);
        for (char c : held)
            line_->send(static_cast<uint8_t>(c));
        line_->shutdown();
    }
    void add_pollfds(std::vector<pollfd> &fds) override { line_->add_pollfds(fds); }
    void poll_result(const pollfd *fds, size_t count) override { line_->poll_result(fds, count); }
    void service(uint64_t now) override { line_->service(now); }
    void flush() override { line_->flush(); }
    uint64_t next_deadline() override { return line_->next_deadline(); }
    const char *gone_for_good() const override { return line_->gone_for_good(); }
    void hang_up() override { line_->hang_up(); }

    bool has_input() const override
    {
        if (!utf8_)
            return line_->has_input();
        // One input byte may yield nothing, so this loops until a character is complete or the
        // line runs dry. For "é" sent as C3 A9, C3 alone leaves the answer false with the reader's
        // state kept, and A9 then queues 82h.
        while (decoded_.empty() && line_->has_input()) {
            int b = reader_.feed(line_->take());
            if (b >= 0)
                decoded_.push_back(static_cast<uint8_t>(b));
        }
        return !decoded_.empty();
    }
    uint8_t take() override
    {
        if (!utf8_)
            return line_->take();
        // Fills the queue if it is empty. Call take() only after has_input() returned true, since
        // front() needs an element.
        has_input();
        uint8_t b = decoded_.front();
        decoded_.pop_front();
        return b;
    }
    void send(uint8_t byte) override
    {
        if (!utf8_) {
            line_->send(byte);
            return;
        }
        // A UTF-8 terminal draws intensity 2 as faint: normal instead.
        std::string bytes;
        if (byte < 0x80)
            intensity_.feed(byte, bytes);
        else {
            // Held bytes came before this one, so they are written first to keep the order.
            intensity_.flush(bytes);
            cp437_out_utf8(byte, bytes);
        }
        for (char c : bytes)
            line_->send(static_cast<uint8_t>(c));
    }

    ModemControl *modem_control() override { return line_->modem_control(); }
    std::string await_terminal_type(int wait_ms) override
    {
        return line_->await_terminal_type(wait_ms);
    }

private:
    std::unique_ptr<LineBackend> line_;
    Charset charset_;
    // False under Auto until start() has decided; send(), take() and has_input() all switch on it.
    bool utf8_;
    std::string terminal_type_;
    // Decoding happens when the door asks whether a byte is there.
    mutable Utf8Reader reader_;
    mutable std::deque<uint8_t> decoded_;
    IntensityFilter intensity_;
};

} // namespace

bool parse_charset(const std::string &text, Charset &out)
{
    const std::string v = lower(text);
    if (v == "cp437")
        out = Charset::Cp437;
    else if (v == "utf8" || v == "utf-8")
        out = Charset::Utf8;
    else if (v == "auto")
        out = Charset::Auto;
    else
        return false;
    return true;
}

// The charset a terminal type proves: 1 UTF-8, 0 CP437, -1 nothing (a
// gateway's "ansi" says little: a front may probe).
int terminal_charset_by_type(const char *terminal_type)
{
    // A null type counts as empty and so proves nothing.
    std::string t = lower(terminal_type ? terminal_type : "");
    const size_t slash = t.find('/'); // an rlogin "type/speed"
    if (slash != std::string::npos)
        t.resize(slash);
    auto ends_with = [&t](const char *tail) {
        // The size test comes first because t.size() - n would wrap around for a type shorter than
        // the tail.
        const size_t n = std::strlen(tail);
        return t.size() >= n && t.compare(t.size() - n, n, tail) == 0;
    };
    // These are prefixes: "vt100" matches "vt1" and "xterm-color" matches "xterm".
    for (const char *p :
         {"xterm", "vte",   "tmux",  "screen",  "rxvt-unicode", "alacritty", "kitty",
          "foot",  "linux", "putty", "konsole", "gnome",        "st-",       "wezterm",
          "iterm", "vt1",   "vt2",   "vt3",     "vt4",          "vt5"})
        if (starts_with(t, p))
            return 1;
    // "st" must match whole, as a prefix would claim unrelated names. The endings are tested
    // before the CP437 names, so "ansi-256color" counts as UTF-8.
    if (t == "st" || t == "utf8" || t == "utf-8" || ends_with("-256color") || ends_with("-utf8") ||
        ends_with("-utf-8"))
        return 1;
    // Whole names only: "ansi-mono" falls through to -1.
    for (const char *p : {"ansi", "ansi-bbs", "pcansi", "pc-ansi", "syncterm", "cp437"})
        if (t == p)
            return 0;
    return -1;
}

bool terminal_wants_utf8(const std::string &terminal_type)
{
    return terminal_charset_by_type(terminal_type.c_str()) == 1;
}

void cp437_out_utf8(uint8_t byte, std::string &out)
{
    if (byte < 0x80)
        out.push_back(static_cast<char>(byte));
    else
        append_utf8(cp437_to_unicode(byte), out);
}

int Utf8Reader::feed(uint8_t byte)
{
    // Each continuation byte adds six bits: C3 leaves 3 in cp_, and A9 makes it 3 * 64 + 29h =
    // E9h, the code point of "é".
    if (need_ > 0 && (byte & 0xC0) == 0x80) {
        cp_ = (cp_ << 6) | (byte & 0x3F);
        if (--need_ > 0)
            return -1;
        // Overlong forms and surrogates are malformed.
        static const char32_t LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
        // The sequence length picks the smallest code point allowed: C0 80 decodes to 0, below the
        // 80h needed for two bytes, and is dropped.
        if (cp_ < LEAST[length_] || (cp_ >= 0xD800 && cp_ <= 0xDFFF))
            return -1;
        return unicode_to_cp437(cp_);
    }
    need_ = 0; // an unfinished sequence ends here; the byte starts afresh
    // Tested before the lead-byte checks so that a scan code of 80h or more is not taken for
    // UTF-8. The flag covers one byte, so after two NULs decoding is normal again.
    if (after_nul_) {
        after_nul_ = false;
        return byte;
    }
    if (byte < 0x80) {
        after_nul_ = byte == 0;
        return byte;
    }
    if ((byte & 0xE0) == 0xC0)
        need_ = 1, cp_ = byte & 0x1F;
    else if ((byte & 0xF0) == 0xE0)
        need_ = 2, cp_ = byte & 0x0F;
    else if ((byte & 0xF8) == 0xF0)
        need_ = 3, cp_ = byte & 0x07;
    // Counts the lead byte too, to index LEAST when the sequence completes.
    length_ = need_ + 1;
    return -1; // a lead byte, or a stray continuation or invalid byte (dropped)
}

std::unique_ptr<LineBackend> with_charset(std::unique_ptr<LineBackend> line, Charset charset,
                                          const std::string &terminal_type)
{
    // A null line is handed back as it is, because the CharsetLine constructor dereferences it.
    if (charset == Charset::Cp437 || !line)
        return line;
    return std::make_unique<CharsetLine>(std::move(line), charset, terminal_type);
}

} // namespace pc

// The same 1, 0 or -1 answer for callers outside the pc namespace.
int terminal_type_charset(const char *terminal_type)
{
    return pc::terminal_charset_by_type(terminal_type);
}
