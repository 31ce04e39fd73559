// Callers in headless Chromium on the web page, with one node behind it.
// First a desktop page loads over a throttled line (50 KB/s): the options
// screen must be up within 5 s, the page's bytes on the wire at most 250 KB.
// A phone (390x844, touch): the terminal fills the width, the touch keys
// start a game and drop pieces, the game is shown as the play field alone,
// as large as it fits, with score and next piece above it; on its side
// (844x390) the keys move beside the whole terminal, which grows; they end
// the game with Esc and answer N; the text cursor is hidden while the game
// runs. Meanwhile a desktop page (1280x800) is told that every node is busy.
// Then the desktop plays: the terminal fills the window's height, the
// colours of sampled cells are the PC's palette, a few moves and a drop,
// Esc, the champions screen, N, the connection's end shown by the page;
// hiscore.dat must hold the game the page showed. Another game, the web
// server stopped in it: the page tells the connection is lost, and when the
// server is back it reconnects to a new visit. Then, with the nodes'
// listener stopped, "Play again" must say that the game server cannot be
// reached.
// The node sends UTF-8, so the CP437 blocks and box lines must be on the
// page as their Unicode characters.
//   node web_game.mjs CHROMIUM URL DATA CALLER LISTENER_PID WEBSOCKIFY_PID WEBSOCKIFY_COMMAND [SHOTS]
// WEBSOCKIFY_PID leads a process group of its own (the server and its
// connections). With SHOTS, PNGs of the desktop's three screens and of the
// phone's page during its game are written there.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { spawn } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { launch, pngPixels } from './browser.mjs';

const [chromium, url, data, caller, listener, serverPid, serverCommand, shots = ''] = process.argv.slice(2);

const screenText = `(() => {
  const b = stakora.term.buffer.active, rows = [];
  for (let i = 0; i < stakora.term.rows; i++) rows.push(b.getLine(b.viewportY + i).translateToString(true));
  return rows.join('\\n');
})()`;
const shows = (text) => `(${screenText}).includes(${JSON.stringify(text)})`;
const status = `document.getElementById('status').textContent`;
const sum = `Number(((${screenText}).match(/Sum +(\\d+)/) || [0, -1])[1])`;
// The cursor as the page keeps it and as the terminal itself has it.
const cursorHidden = `stakora.cursorHidden && stakora.term._core.coreService.isCursorHidden`;
const cursorShown = `!stakora.cursorHidden && !stakora.term._core.coreService.isCursorHidden`;

// A browser that is there but cannot start is no test of the page. The
// phone's has two device pixels to a CSS pixel.
const started = await Promise.allSettled([launch(chromium), launch(chromium, { pixelRatio: 2 })]);
const failed = started.find((r) => r.status === 'rejected');
if (failed) {
  console.log(`SKIP: ${chromium} did not start: ${failed.reason.message}`);
  for (const r of started) if (r.status === 'fulfilled') await r.value.close();
  process.exit(77);
}
const [browser, phoneBrowser] = started.map((r) => r.value);

// The terminal's box (the part in view) and the room it has, in CSS pixels.
async function layout(page) {
  return page.evaluate(`(() => {
    const r = (e) => { const b = e.getBoundingClientRect(); return { x: b.x, y: b.y, width: b.width, height: b.height }; };
    return { screen: r(document.getElementById('view')), stage: r(document.getElementById('stage')),
             keys: r(document.getElementById('keys')), keysShown: !document.getElementById('keys').hidden,
             width: innerWidth, height: innerHeight, font: stakora.term.options.fontSize };
  })()`);
}
function inside(l, what) {
  const s = l.screen;
  if (s.x < 0 || s.y < 0 || s.x + s.width > l.width + 0.5 || s.y + s.height > l.stage.y + l.stage.height + 0.5)
    throw new Error(`${what}: the terminal (${JSON.stringify(s)}) leaves its room (${JSON.stringify(l.stage)}) in ${l.width}x${l.height}`);
}

// The PC's sixteen colours as the page must draw them.
const PC = {
  blue: [0x00, 0x00, 0xaa], green: [0x00, 0xaa, 0x00], cyan: [0x00, 0xaa, 0xaa], magenta: [0xaa, 0x00, 0xaa],
  brown: [0xaa, 0x55, 0x00], grey: [0xaa, 0xaa, 0xaa], lightBlue: [0x55, 0x55, 0xff], lightRed: [0xff, 0x55, 0x55],
  lightMagenta: [0xff, 0x55, 0xff], yellow: [0xff, 0xff, 0x55], black: [0, 0, 0],
};
// Each sampled cell's colour: the pixel of the cell farthest from its
// background must be the cell's colour (a faint colour is drawn at about
// half of it, a block character fills its middle).
async function checkColours(p, what, samples) {
  const box = await p.evaluate(`(() => {
    const s = document.getElementById('screen').getBoundingClientRect();
    const c = document.querySelector('#screen .xterm-screen').getBoundingClientRect();
    return { x: c.x - s.x, y: c.y - s.y, w: c.width / 80, h: c.height / 25 };
  })()`);
  const png = pngPixels(await p.screenshot('#screen'));
  const wrong = [];
  for (const [row, col, colour, back = 'black'] of samples) {
    const bg = PC[back], want = PC[colour];
    let best = bg, far = -1;
    for (let y = Math.ceil(box.y + (row - 1) * box.h); y < Math.floor(box.y + row * box.h); y++)
      for (let x = Math.ceil(box.x + (col - 1) * box.w); x < Math.floor(box.x + col * box.w); x++) {
        const px = png.at(x, y), d = px.reduce((sum, v, i) => sum + Math.abs(v - bg[i]), 0);
        if (d > far) far = d, best = px;
      }
    if (best.some((v, i) => Math.abs(v - want[i]) > 24))
      wrong.push(`row ${row} col ${col}: rgb(${best}) where ${colour} rgb(${want}) belongs`);
  }
  if (wrong.length) throw new Error(`${what}: colours off the palette:\n  ${wrong.join('\n  ')}`);
}

// The web server's process group: stopped with its connections, and started
// again on the same port.
let server = null;
function stopServer() {
  const pid = server ? server.pid : Number(serverPid);
  try { process.kill(-pid, 'SIGKILL'); } catch { /* gone already */ }
}
function startServer() {
  const [cmd, ...args] = serverCommand.split(' ');
  server = spawn(cmd, args, { detached: true, stdio: 'ignore' });
}
const nodesGone = () => !existsSync(join(data, 'nodes')) || readdirSync(join(data, 'nodes')).length === 0;
async function until(test, what, seconds = 10) {
  const deadline = Date.now() + seconds * 1000;
  while (!test()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

let page, step = 'starting';
const figures = {};
try {
  const waitScreen = (p, text, seconds) => p.waitFor(shows(text), `"${text}" on the page's terminal`, seconds);
  const shot = async (p, name, selector) => {
    if (!shots) return;
    // The font must be in before a picture is taken.
    await p.evaluate('document.fonts.ready.then(() => true)');
    writeFileSync(join(shots, name), await p.screenshot(selector));
  };

  step = 'a throttled load';
  const desk = page = await browser.newPage(1280, 800);
  let wire = 0;
  desk.on('Network.loadingFinished', (e) => { wire += e.encodedDataLength; });
  await desk.send('Network.enable');
  await desk.send('Network.setCacheDisabled', { cacheDisabled: true });
  await desk.send('Network.emulateNetworkConditions',
    { offline: false, latency: 40, downloadThroughput: 50 * 1024, uploadThroughput: 50 * 1024 });
  const loadStart = Date.now();
  await desk.goto(url);
  await waitScreen(desk, 'Initial Level:', 30);
  figures.throttledMs = Date.now() - loadStart;
  figures.wireBytes = wire;
  if (figures.throttledMs > 5000)
    throw new Error(`at 50 KB/s the options screen took ${figures.throttledMs} ms (at most 5000)`);
  if (wire > 250 * 1024) throw new Error(`the page took ${wire} bytes on the wire (at most 250 KB)`);
  await desk.send('Network.emulateNetworkConditions',
    { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
  await desk.send('Network.setCacheDisabled', { cacheDisabled: false });
  await desk.press('Escape');
  await waitScreen(desk, 'Try Again (y/n)?');
  await desk.press('n');
  await desk.waitFor(`${status}.startsWith('Connection closed')`, 'the throttled visit to end');
  await until(nodesGone, 'the throttled visit\'s node to go');

  step = 'a phone'
  const phone = page = await phoneBrowser.newPage(390, 844, { phone: true });
  await phone.goto(url);
  await waitScreen(phone, 'Initial Level:', 15);
  await phone.waitFor(`${status}.startsWith('Connected')`, 'the phone to say it is connected');
  const small = await layout(phone);
  if (!small.keysShown) throw new Error('a touch screen shows no touch keys');
  inside(small, 'the phone');
  if (small.screen.width < 0.9 * small.width)
    throw new Error(`on the phone the terminal is ${small.screen.width} px wide in ${small.width} px`);
  if (small.screen.y + small.screen.height > small.keys.y)
    throw new Error('the touch keys cover the terminal');

  step = 'a game by touch'
  await phone.tap('#keys [data-name="enter"]');
  await waitScreen(phone, 'Score:');
  await phone.waitFor(cursorHidden, 'the cursor hidden in the game');
  // The play field alone, as large as it fits: a field cell is two columns.
  await phone.waitFor('stakora.fieldView', 'the play field\'s view on the upright phone');
  const field = await layout(phone);
  inside(field, 'the play field\'s view');
  const fieldCell = 2 * field.screen.width / 23;
  figures.phoneFieldCell = Math.round(fieldCell);
  if (fieldCell < 24) throw new Error(`a field cell is ${fieldCell} px wide on the phone, too small to play`);
  if (field.screen.y + field.screen.height > field.keys.y) throw new Error('the touch keys cover the field');
  for (const moves of [['left', 'left', 'turn'], ['right', 'turn', 'right']]) {
    const before = await phone.evaluate(sum);
    for (const k of moves) await phone.tap(`#keys [data-name="${k}"]`);
    await phone.tap('#keys [data-name="drop"]');
    await phone.waitFor(`${sum} > ${before}`, `the touch drop after piece ${before}`);
  }
  // The drops scored (the game shows the score once a piece has landed):
  // the box above the field shows the terminal's score field.
  await phone.waitFor(`/^[1-9]\\d*$/.test(document.getElementById('score').textContent) &&
    document.getElementById('score').textContent === (${screenText}).split('\\n')[3].slice(13, 22).trim()`,
    'the score above the field');
  await shot(phone, 'phone.png', null);

  step = 'the phone on its side';
  await phone.send('Emulation.setDeviceMetricsOverride', { width: 844, height: 390, deviceScaleFactor: 0, mobile: true });
  await phone.waitFor(`document.body.classList.contains('wide') && stakora.term.options.fontSize > ${small.font}`,
    'the terminal to grow with the keys beside it');
  const side = await layout(phone);
  inside(side, 'the phone on its side');
  const moves = await phone.box('#moves'), actions = await phone.box('#actions');
  if (!(moves.x + moves.width <= side.screen.x && actions.x >= side.screen.x + side.screen.width))
    throw new Error(`the keys are not beside the terminal: ${JSON.stringify({ moves, actions, screen: side.screen })}`);

  step = 'every node busy'
  page = desk;
  await desk.goto(url);
  await desk.waitFor(`${status}.startsWith('Every node is busy')`, 'the desktop page to say every node is busy');
  await waitScreen(desk, 'The house is full tonight.');
  if (await desk.evaluate('stakora.touch')) throw new Error('the desktop page takes itself for a touch screen');
  page = phone;
  await phone.waitFor(cursorHidden, 'the phone\'s game to go on, its cursor hidden');

  step = 'the phone\'s game ends by touch'
  await phone.tap('#keys [data-name="esc"]');
  await waitScreen(phone, 'Try Again (y/n)?');
  await phone.waitFor(cursorShown, 'the cursor back after the game');
  await phone.tap('#keys [data-name="n"]');
  await phone.waitFor(`${status}.startsWith('Connection closed')`, 'the phone to show the connection closed');

  step = 'the options screen on the desktop'
  page = desk;
  await desk.evaluate(`document.getElementById('again').click()`);
  await waitScreen(desk, 'Initial Level:', 15);
  await waitScreen(desk, 'Esc - Quit');
  await desk.waitFor(`${status}.startsWith('Connected')`, 'the page to say it is connected');
  // The falling piece of the art (0xDB) and the frame of the box (0xDA).
  await waitScreen(desk, '\u2588\u2588\u2588\u2588');
  await waitScreen(desk, '\u250c\u2500\u2500');
  const big = await layout(desk);
  inside(big, 'the desktop');
  if (big.keysShown) throw new Error('the desktop page shows touch keys');
  if (big.screen.height < 0.9 * big.stage.height && big.screen.width < 0.9 * big.stage.width)
    throw new Error(`the terminal (${big.screen.width}x${big.screen.height}) does not fill its room (${big.stage.width}x${big.stage.height})`);
  if (!(big.font > small.font)) throw new Error(`the desktop's font (${big.font}) is no larger than the phone's (${small.font})`);
  await shot(desk, 'options.png', '#screen');
  await desk.evaluate('document.fonts.ready.then(() => true)');
  await checkColours(desk, 'the options screen', [
    [7, 58, 'lightRed'], [8, 22, 'lightBlue'], [8, 31, 'brown'], [11, 58, 'lightMagenta'], [14, 58, 'yellow'],
    [16, 35, 'green'], [11, 30, 'magenta', 'green'], [20, 28, 'cyan'], [20, 22, 'lightMagenta'],
  ]);

  step = 'a game'
  await desk.press('Enter');
  await waitScreen(desk, 'Score:');
  await waitScreen(desk, 'Rows:');
  await desk.waitFor(cursorHidden, 'the cursor hidden in the game');
  // Each piece is moved, turned and dropped; the statistics panel's sum
  // counts the pieces that have come. For the picture, a few more.
  const pieces = shots ? [['j', 'j', 'j', 'j'], ['k', 'l', 'l', 'l', 'l'], ['k', 'j'], ['l', 'l'], ['k', 'k', 'j', 'j', 'j']]
                       : [['j', 'k', 'l']];
  for (const moves of pieces) {
    const before = await desk.evaluate(sum);
    for (const k of moves) await desk.press(k);
    await desk.press('Space');
    await desk.waitFor(`${sum} > ${before}`, `the piece after piece ${before}`);
  }
  // The drop scores: the score field (row 4, from column 14) leaves 0.
  await desk.waitFor(`/Score:\\s*[1-9]/.test((${screenText}).split('\\n')[3])`, 'a score above 0 after the drop');
  await shot(desk, 'game.png', '#screen');
  // The frames and the next piece come in the low colours, which the door
  // sends with intensity 2: they must not be faint.
  await checkColours(desk, 'the play screen', [
    [3, 10, 'blue'], [4, 7, 'yellow'], [11, 5, 'green'], [23, 35, 'brown'], [12, 12, 'grey'], [15, 7, 'lightMagenta'],
  ]);

  step = 'the champions screen'
  await desk.press('Escape');
  await waitScreen(desk, 'Try Again (y/n)?');
  await waitScreen(desk, caller);
  const table = await desk.evaluate(screenText);
  await shot(desk, 'champions.png', '#screen');

  step = 'the end of the visit'
  await desk.press('n');
  await desk.waitFor(`${status}.startsWith('Connection closed')`, 'the page to show the connection closed');
  if (!(await desk.evaluate(`!document.getElementById('again').hidden`)))
    throw new Error('the page offers no way to play again');

  // The row of the champions screen with the caller's name: its score is
  // one of hiscore.dat's records (the phone's game is the other).
  const row = table.split('\n').find((l) => l.includes(caller));
  const shown = Number(row.slice(13, 21).trim());
  const rec = readFileSync(join(data, 'hiscore.dat'));
  const games = [];
  for (let at = 0; at + 40 <= rec.length; at += 40) {
    const score = rec.readUInt32LE(at);
    if (score > 0) games.push({ score, name: rec.subarray(at + 8, at + 28).toString('latin1').replace(/\0.*$/s, '') });
  }
  if (games.length !== 2 || games.some((g) => g.name !== caller))
    throw new Error(`hiscore.dat holds ${JSON.stringify(games)}, want two games of "${caller}"`);
  if (!games.some((g) => g.score === shown))
    throw new Error(`hiscore.dat holds ${JSON.stringify(games)}, the page showed ${shown} in:\n${row}`);

  step = 'the web server stopped in a game';
  await desk.evaluate(`document.getElementById('again').click()`);
  await waitScreen(desk, 'Initial Level:', 15);
  await desk.press('Enter');
  await waitScreen(desk, 'Score:');
  stopServer();
  await desk.waitFor(`${status}.startsWith('Connection lost') && document.getElementById('status').className === 'lost'`,
    'the page to tell the connection is lost');
  await until(nodesGone, 'the cut-off visit\'s node to go');
  startServer();
  await waitScreen(desk, 'Initial Level:', 40);
  await desk.waitFor(`${status}.startsWith('Connected')`, 'the page to say it is connected again');
  await desk.press('Escape');
  await waitScreen(desk, 'Try Again (y/n)?');
  await desk.press('n');
  await desk.waitFor(`${status}.startsWith('Connection closed')`, 'the new visit to end');
  await until(nodesGone, 'the new visit\'s node to go');

  step = 'playing again with the game down'
  process.kill(Number(listener), 'SIGTERM');
  await desk.evaluate(`document.getElementById('again').click()`);
  await desk.waitFor(`${status}.startsWith('Connection failed: the game server cannot be reached')`,
    'the page to say that the game server cannot be reached');
  console.log(`played: ${caller}, ${games.map((g) => g.score).join(' and ')} points ` +
    `(page drawn with ${await desk.evaluate('stakora.renderer')}; font ${small.font} px on the phone, ${big.font} px on the desktop)`);
  console.log(`page: ${figures.wireBytes} bytes on the wire, options screen after ${figures.throttledMs} ms at 50 KB/s; ` +
    `a field cell ${figures.phoneFieldCell} px wide on the upright phone`);
} catch (e) {
  let screen = '';
  try { screen = page ? await page.evaluate(screenText) : ''; } catch { /* the page is gone */ }
  let said = '';
  try { said = page ? await page.evaluate(status) : ''; } catch { /* the page is gone */ }
  console.error(`FAIL (${step}): ${e.message}\n---- the page's terminal\n${screen}\n---- the page's status: ${said}`);
  process.exitCode = 1;
} finally {
  await Promise.all([browser.close(), phoneBrowser.close()]);
  if (server) stopServer();
}
