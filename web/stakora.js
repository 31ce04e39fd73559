// The caller's terminal: an 80x25 xterm.js on a WebSocket that websockify
// bridges to one Stakora node per connection. The node sends UTF-8 (it runs
// with --charset1=utf8) and reads the keys as they come, UTF-8 too. The
// terminal is scaled to the window; a touch screen gets keys for the game.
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

  // Scaling: the largest font size (in half pixels) at which the 80x25
  // cells fit the room left by the keys and the status bar.
  const stage = document.getElementById('stage');
  function cellsBox() { return screenBox.querySelector('.xterm-screen'); }
  function fits() {
    const cells = cellsBox();
    const room = stage.getBoundingClientRect();
    const extra = screenBox.offsetWidth - cells.offsetWidth; // padding and border
    return cells.offsetWidth + extra <= room.width && cells.offsetHeight + extra <= room.height;
  }
  function fit() {
    const cells = cellsBox();
    if (!cells || !cells.offsetWidth) return;
    const room = stage.getBoundingClientRect();
    const extra = screenBox.offsetWidth - cells.offsetWidth;
    const now = term.options.fontSize;
    const scale = Math.min((room.width - extra) / cells.offsetWidth, (room.height - extra) / cells.offsetHeight);
    let size = Math.max(MIN_FONT, Math.min(MAX_FONT, Math.floor(now * scale * 2) / 2));
    if (size !== now) term.options.fontSize = size;
    // Cells are whole device pixels, so the estimate may be a little large.
    while (!fits() && size > MIN_FONT) term.options.fontSize = size -= 0.5;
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

  function show(text, ended) {
    status.textContent = text;
    status.className = ended ? 'closed' : '';
    again.hidden = !ended;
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
    if (hide === cursorHidden) return;
    cursorHidden = hide;
    term.write(hide ? '\x1b[?25l' : '\x1b[?25h');
  }

  function connect() {
    term.reset();
    cursorHidden = false, midSequence = false, utf8Left = 0;
    show('Connecting to the game ...', false);
    // The WebSocket is served where the page is, so a proxy's path prefix works.
    const url = new URL('.', location.href);
    url.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
    const socket = new WebSocket(url.href, ['binary']);
    socket.binaryType = 'arraybuffer';
    let opened = false, answered = false;
    busy = false;
    socket.onopen = function () {
      opened = true;
      show('Connected: your keys go to the game.', false);
      term.focus();
    };
    socket.onmessage = function (e) {
      const bytes = new Uint8Array(e.data);
      answered = true;
      scanOutput(bytes);
      term.write(bytes, updateCursor);
    };
    // websockify takes the WebSocket before it reaches the game, and closes
    // it with 1011 when the game cannot be reached; a node that closes
    // before a word is no game either.
    socket.onclose = function (e) {
      if (ws !== socket) return;
      ws = null;
      if (!opened)
        show('Connection failed: the web server could not be reached.', true);
      else if (busy)
        show('Every node is busy: please play again in a while.', true);
      else if (e.code === 1011 || !answered)
        show('Connection failed: the game server cannot be reached (it may be down).', true);
      else
        show('Connection closed: the game has ended.', true);
    };
    ws = socket;
  }

  term.onData(sendKeys);
  again.addEventListener('click', connect);

  // Touch keys: shown on a touch screen, a key sent as the finger comes
  // down; the moves repeat while held.
  const touch = navigator.maxTouchPoints > 0 || 'ontouchstart' in window ||
    (window.matchMedia && window.matchMedia('(pointer: coarse)').matches);
  // A wide touch screen (a phone on its side) has the keys beside the
  // terminal, where they take no height from it.
  function placeKeys() {
    document.body.classList.toggle('wide', touch && innerWidth > innerHeight);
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
  };
  connect();
})();
