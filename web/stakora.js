// The caller's terminal: an 80x25 xterm.js on a WebSocket that websockify
// bridges to one Stakora node per connection. The node sends UTF-8 (it runs
// with --charset1=utf8) and reads the keys as they come, UTF-8 too.
(function () {
  'use strict';

  // The PC's sixteen text colours; ANSI yellow without bold is brown there.
  const pc = {
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
    brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
  };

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
  term.open(document.getElementById('screen'));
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

  const status = document.getElementById('status');
  const again = document.getElementById('again');
  const encoder = new TextEncoder();
  let ws = null;

  function show(text, ended) {
    status.textContent = text;
    status.className = ended ? 'closed' : '';
    again.hidden = !ended;
  }

  function connect() {
    term.reset();
    show('Connecting to the game ...', false);
    // The WebSocket is served where the page is, so a proxy's path prefix works.
    const url = new URL('.', location.href);
    url.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
    const socket = new WebSocket(url.href, ['binary']);
    socket.binaryType = 'arraybuffer';
    let opened = false, answered = false;
    socket.onopen = function () {
      opened = true;
      show('Connected: your keys go to the game.', false);
      term.focus();
    };
    socket.onmessage = function (e) {
      answered = true;
      term.write(new Uint8Array(e.data));
    };
    // websockify takes the WebSocket before it reaches the game, and closes
    // it with 1011 when the game cannot be reached; a node that closes
    // before a word (every node busy) is no game either.
    socket.onclose = function (e) {
      if (ws !== socket) return;
      ws = null;
      if (!opened)
        show('Connection failed: the web server could not be reached.', true);
      else if (e.code === 1011 || !answered)
        show('Connection failed: the game did not answer (it may be down, or every node busy).', true);
      else
        show('Connection closed: the game has ended.', true);
    };
    ws = socket;
  }

  term.onData(function (data) {
    if (ws && ws.readyState === WebSocket.OPEN) ws.send(encoder.encode(data));
  });
  again.addEventListener('click', connect);

  // For the end-to-end test and the screenshots.
  window.stakora = { term: term, renderer: renderer };
  connect();
})();
