// The PROXY protocol header, as a load balancer (or anyone pretending to
// be one) sends it. A header taken is no longer than the bytes and than the
// largest header; each shorter start of a taken header reads as More; the
// address it names reads back through the address parser.
#include <cstdlib>

#include "serve/serve.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const serve::ProxyHeader h = serve::parse_proxy_header(data, size);
    if (h.state != serve::ProxyHeader::Done)
        return 0;
    if (h.length == 0 || h.length > size || h.length > serve::proxy_header_max)
        std::abort();
    for (size_t n = 0; n < h.length; n += 1 + n / 8)
        if (serve::parse_proxy_header(data, n).state != serve::ProxyHeader::More)
            std::abort();
    if (!h.local) {
        serve::Address again;
        if (!serve::parse_address(serve::address_text(h.source), again) || !(again == h.source))
            std::abort();
    }
    return 0;
}
