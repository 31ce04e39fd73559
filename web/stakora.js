// The caller's terminal: an 80x25 xterm.js on a WebSocket that websockify
// bridges to one Stakora node per connection. The node sends UTF-8 (it runs
// with --charset1=utf8) and reads the keys as they come, UTF-8 too. The
// terminal is scaled to the window; a touch screen gets keys for the game,
// and a phone held upright sees the play field alone during a game, as large
// as it fits, with the score and the next piece above it. A connection lost
// in a visit is told as lost and tried again, a few times, waiting longer
// each time.
(function () {
  'use strict';

  // The PC's sixteen text colours; ANSI yellow without bold is brown there.
  const pc = {
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
    brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
  };
  // The front's signal that every node is taken (stakora serve --nodes), an
  // OSC sequence before the sysop's busy text: websockify closes every
  // WebSocket whose node ended with the same code, so the signal comes in
  // the stream.
  const BUSY_OSC = 7717;
  let busy = false;
  const MAX_FONT = 40, MIN_FONT = 4;

  const term = new Terminal({
    cols: 80,
    rows: 25,
    scrollback: 0,
    // Fonts with the block and box-drawing characters in their own cells.
    fontFamily: '"DejaVu Sans Mono", "Cascadia Mono", Consolas, "Liberation Mono", "Noto Sans Mono", monospace',
    fontSize: 16,
    lineHeight: 1,
    // ANSI bold is the bright colour on a BBS, not a heavier glyph.
    fontWeightBold: 'normal',
    drawBoldTextInBrightColors: true,
    minimumContrastRatio: 1,
    cursorBlink: false,
    theme: Object.assign({}, pc, { background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa' }),
  });
  const screenBox = document.getElementById('screen');
  term.open(screenBox);
  term.parser.registerOscHandler(BUSY_OSC, function (data) { busy = data === 'busy'; return true; });
  // With WebGL the block and box characters are drawn to fill their cells
  // exactly; without it the font draws them, with seams between cells.
  let renderer = 'dom';
  if (window.WebglAddon) {
    try {
      const webgl = new WebglAddon.WebglAddon();
      webgl.onContextLoss(function () { webgl.dispose(); });
      term.loadAddon(webgl);
      renderer = 'webgl';
    } catch (e) {
      renderer = 'dom';
    }
  }

  // The part of the 80x25 screen in view: all of it, or during a game on a
  // phone held upright the play field, its frame's columns 28 to 50 and
  // rows 1 to 23.
  const FULL = { col: 0, row: 0, cols: 80, rows: 25 };
  const FIELD = { col: 27, row: 0, cols: 23, rows: 23 };
  let view = FULL;

  // Scaling: the largest font size (in half pixels) at which the cells in
  // view fit the room left by the keys, the panel and the status bar.
  const stage = document.getElementById('stage');
  const viewBox = document.getElementById('view');
  const panel = document.getElementById('panel');
  function cellsBox() { return screenBox.querySelector('.xterm-screen'); }
  function cell() {
    const cells = cellsBox().getBoundingClientRect();
    return { width: cells.width / term.cols, height: cells.height / term.rows };
  }
  function room() {
    const r = stage.getBoundingClientRect(), cs = getComputedStyle(viewBox);
    const px = (names) => names.reduce((sum, n) => sum + parseFloat(cs[n]), 0);
    const padX = px(['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth']);
    const padY = px(['paddingTop', 'paddingBottom', 'borderTopWidth', 'borderBottomWidth']);
    const over = view === FIELD ? panel.offsetHeight + 6 : 0;
    return { width: r.width - padX, height: r.height - padY - over };
  }
  function fits() {
    const c = cell(), r = room();
    return c.width * view.cols <= r.width && c.height * view.rows <= r.height;
  }
  // The view box shows the cells in view and no others.
  function clip() {
    const c = cell();
    if (view === FULL) {
      viewBox.style.width = viewBox.style.height = '';
      screenBox.style.transform = '';
      return;
    }
    viewBox.style.width = `${Math.ceil(c.width * view.cols)}px`;
    viewBox.style.height = `${Math.ceil(c.height * view.rows)}px`;
    screenBox.style.transform = `translate(${-c.width * view.col}px, ${-c.height * view.row}px)`;
  }
  function fit() {
    const cells = cellsBox();
    if (!cells || !cells.offsetWidth) return;
    const c = cell(), r = room();
    const now = term.options.fontSize;
    const scale = Math.min(r.width / (c.width * view.cols), r.height / (c.height * view.rows));
    let size = Math.max(MIN_FONT, Math.min(MAX_FONT, Math.floor(now * scale * 2) / 2));
    if (size !== now) term.options.fontSize = size;
    // Cells are whole device pixels, so the estimate may be a little large.
    while (!fits() && size > MIN_FONT) term.options.fontSize = size -= 0.5;
    clip();
  }
  let fitQueued = false;
  function queueFit() {
    if (fitQueued) return;
    fitQueued = true;
    requestAnimationFrame(function () { fitQueued = false; fit(); });
  }
  window.addEventListener('resize', queueFit);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', queueFit);
  if (document.fonts) document.fonts.ready.then(queueFit);
  fit();

  const status = document.getElementById('status');
  const again = document.getElementById('again');
  const keys = document.getElementById('keys');
  const encoder = new TextEncoder();
  let ws = null;

  // `how`: '' while connecting or connected, 'closed' at an end (with a
  // button to play again), 'lost' while a lost connection is tried again.
  function show(text, how) {
    status.textContent = text;
    status.className = how || '';
    again.hidden = !how;
    again.textContent = how === 'lost' ? 'Reconnect now' : 'Play again';
  }
  function sendKeys(text) {
    if (ws && ws.readyState === WebSocket.OPEN) ws.send(encoder.encode(text));
  }

  // The text cursor is hidden while the play screen is up (its score and
  // rows labels where the game puts them): it would sit on the falling
  // piece. DECTCEM is written only between escape sequences and characters
  // of the node's output, where it cannot cut one in two.
  let cursorHidden = false;
  let midSequence = false; // the output so far ends inside an escape sequence
  let utf8Left = 0;         // or with this many bytes of a character to come
  function scanOutput(bytes) {
    for (const b of bytes) {
      if (utf8Left > 0 && b >= 0x80 && b < 0xc0) { utf8Left--; continue; }
      utf8Left = 0;
      if (b === 0x1b) midSequence = true;
      else if (midSequence) { if (b >= 0x40 && b <= 0x7e && b !== 0x5b) midSequence = false; }
      else if (b >= 0xc0) utf8Left = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : 1;
    }
  }
  function playScreenShown() {
    const b = term.buffer.active;
    const line = (i) => { const l = b.getLine(b.viewportY + i); return l ? l.translateToString(true) : ''; };
    return line(3).includes('Score:') && line(5).includes('Rows:');
  }
  function updateCursor() {
    if (midSequence || utf8Left > 0) return;
    const hide = playScreenShown();
    if (hide !== cursorHidden) {
      cursorHidden = hide;
      term.write(hide ? '\x1b[?25l' : '\x1b[?25h');
    }
    queueView();
  }

  // ---- The play field's view (a phone held upright, during a game) ----
  const fieldView = () => touch && innerHeight > innerWidth && cursorHidden;
  const scoreBox = document.getElementById('score'), levelBox = document.getElementById('level');
  const rowsBox = document.getElementById('rows'), nextBox = document.getElementById('next');
  const palette = [pc.black, pc.blue, pc.green, pc.cyan, pc.red, pc.magenta, pc.yellow, pc.white,
    pc.brightBlack, pc.brightBlue, pc.brightGreen, pc.brightCyan, pc.brightRed, pc.brightMagenta,
    pc.brightYellow, pc.brightWhite];
  const ansi = [0, 4, 2, 6, 1, 5, 3, 7]; // ANSI colour number to the PC's
  // The colour a cell is drawn in: bold makes a low colour bright.
  function cellColour(c) {
    if (!c.isFgPalette()) return pc.white;
    let n = c.getFgColor();
    if (n < 8 && c.isBold()) n += 8;
    return palette[n < 8 ? ansi[n] : 8 + ansi[n - 8]];
  }
  function text(row, col, n) {
    const l = term.buffer.active.getLine(term.buffer.active.viewportY + row);
    return l ? l.translateToString(true, col, col + n).trim() : '';
  }
  // The next piece: the blocks of the preview box's rows 11 to 13, columns
  // 10 to 17 (where the game draws it), as coloured text.
  function mirrorNext() {
    const b = term.buffer.active, frag = document.createDocumentFragment();
    for (let r = 10; r <= 12; r++) {
      const l = b.getLine(b.viewportY + r);
      for (let x = 9; x <= 16 && l; x++) {
        const c = l.getCell(x), span = document.createElement('span');
        span.textContent = c.getChars() || ' ';
        span.style.color = cellColour(c);
        frag.appendChild(span);
      }
      frag.appendChild(document.createTextNode('\n'));
    }
    nextBox.replaceChildren(frag);
  }
  function updateView() {
    const want = fieldView() ? FIELD : FULL;
    if (want === FIELD) {
      scoreBox.textContent = text(3, 13, 9);
      levelBox.textContent = text(4, 13, 4);
      rowsBox.textContent = text(5, 13, 6);
      mirrorNext();
    }
    if (want !== view) {
      view = want;
      document.body.classList.toggle('field', view === FIELD);
      fit();
    }
  }
  let viewQueued = false;
  function queueView() {
    if (viewQueued) return;
    viewQueued = true;
    requestAnimationFrame(function () { viewQueued = false; updateView(); });
  }

  // ---- The connection ----
  // A visit's connection that is lost is tried again after these waits; then
  // the page gives up and offers the button.
  const RETRY_MS = [1000, 2000, 4000, 8000, 16000, 30000];
  // The door's last words at the end of a visit: a close after them is the
  // visit's end, not a lost connection.
  const GOODBYES = ['Returning to system', 'Automatic disconnect', 'Sysop has requested', 'CARRIER LOST'];
  let retries = 0, retryTimer = 0, countdown = 0;

  function stopRetrying() {
    clearTimeout(retryTimer), clearInterval(countdown);
    retryTimer = countdown = 0;
  }
  function retryLater() {
    if (retries >= RETRY_MS.length) {
      retries = 0;
      show('Connection lost: the game could not be reached again.', 'closed');
      return;
    }
    const wait = RETRY_MS[retries++], due = Date.now() + wait;
    const tell = function () {
      const s = Math.max(0, Math.ceil((due - Date.now()) / 1000));
      show(`Connection lost. Reconnecting in ${s} s (try ${retries} of ${RETRY_MS.length}) ...`, 'lost');
    };
    tell();
    countdown = setInterval(tell, 1000);
    retryTimer = setTimeout(function () { stopRetrying(); connect(true); }, wait);
  }

  // `retry`: a try after a lost connection.
  function connect(retry) {
    stopRetrying();
    if (!retry) retries = 0;
    term.reset();
    cursorHidden = false, midSequence = false, utf8Left = 0;
    updateView();
    show(retry ? `Reconnecting (try ${retries} of ${RETRY_MS.length}) ...` : 'Connecting to the game ...', '');
    // The WebSocket is served where the page is, so a proxy's path prefix works.
    const url = new URL('.', location.href);
    url.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
    const socket = new WebSocket(url.href, ['binary']);
    socket.binaryType = 'arraybuffer';
    let opened = false, answered = false, last = '';
    busy = false;
    socket.onopen = function () {
      opened = true;
      show('Connected: your keys go to the game.', '');
      term.focus();
    };
    socket.onmessage = function (e) {
      const bytes = new Uint8Array(e.data);
      if (!answered) retries = 0; // the game answers: a fresh start for the tries
      answered = true;
      // The end of what the node said, for its last words.
      last = (last + String.fromCharCode.apply(null, bytes.subarray(Math.max(0, bytes.length - 256)))).slice(-256);
      scanOutput(bytes);
      term.write(bytes, updateCursor);
    };
    // websockify takes the WebSocket before it reaches the game, and closes
    // it with 1011 when the game cannot be reached; a node that closes
    // before a word is no game either.
    socket.onclose = function (e) {
      if (ws !== socket) return;
      ws = null;
      const ended = GOODBYES.some((g) => last.includes(g));
      if (busy)
        show('Every node is busy: please play again in a while.', 'closed');
      else if (retry && !answered)
        retryLater(); // still away
      else if (!opened)
        show('Connection failed: the web server could not be reached.', 'closed');
      else if (e.code === 1011 || !answered)
        show('Connection failed: the game server cannot be reached (it may be down).', 'closed');
      else if (ended)
        show('Connection closed: the game has ended.', 'closed');
      else
        retryLater(); // lost in the middle of a visit
    };
    ws = socket;
  }

  term.onData(sendKeys);
  again.addEventListener('click', function () { connect(false); });

  // Touch keys: shown on a touch screen, a key sent as the finger comes
  // down; the moves repeat while held.
  const touch = navigator.maxTouchPoints > 0 || 'ontouchstart' in window ||
    (window.matchMedia && window.matchMedia('(pointer: coarse)').matches);
  // A wide touch screen (a phone on its side) has the keys beside the
  // terminal, where they take no height from it.
  function placeKeys() {
    document.body.classList.toggle('wide', touch && innerWidth > innerHeight);
    queueView();
    queueFit();
  }
  if (touch) {
    keys.hidden = false;
    window.addEventListener('resize', placeKeys);
    placeKeys();
  }
  let repeat = null;
  function stopRepeat() {
    if (repeat) clearTimeout(repeat.timer), repeat.button.classList.remove('on');
    repeat = null;
  }
  keys.addEventListener('pointerdown', function (e) {
    const button = e.target.closest('button');
    if (!button) return;
    e.preventDefault(); // no focus change, no double-tap zoom
    stopRepeat();
    sendKeys(button.dataset.key);
    button.classList.add('on');
    repeat = { button: button, timer: 0 };
    if (button.dataset.repeat !== undefined) {
      const repeatAfter = function (delay) {
        repeat.timer = setTimeout(function () { sendKeys(button.dataset.key); repeatAfter(90); }, delay);
      };
      repeatAfter(300);
    }
  });
  for (const ends of ['pointerup', 'pointercancel', 'pointerleave'])
    keys.addEventListener(ends, function () { stopRepeat(); });
  keys.addEventListener('contextmenu', function (e) { e.preventDefault(); });

  // For the end-to-end test and the screenshots.
  window.stakora = {
    term: term,
    renderer: renderer,
    touch: touch,
    get cursorHidden() { return cursorHidden; },
    get fieldView() { return view === FIELD; },
  };
  connect(false);
})();
