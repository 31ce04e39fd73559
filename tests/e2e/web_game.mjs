// Callers in headless Chromium on the web page, with one node behind it.
// A phone (390x844, touch): the terminal fills the width, the touch keys
// start a game and drop pieces; on its side (844x390) the keys move beside
// the terminal, which grows; they end the game with Esc and answer N; the
// text cursor is hidden while the game runs. Meanwhile a desktop page (1280x800) is
// told that every node is busy. Then the desktop plays: the terminal fills
// the window's height, a few moves and a drop, Esc, the champions screen,
// N, the connection's end shown by the page; hiscore.dat must hold the game
// the page showed. Then, with the nodes' listener stopped, "Play again"
// must say that the game server cannot be reached.
// The node sends UTF-8, so the CP437 blocks and box lines must be on the
// page as their Unicode characters.
//   node web_game.mjs CHROMIUM URL DATA CALLER LISTENER_PID [SHOTS]
// With SHOTS, PNGs of the desktop's three screens and of the phone's page
// during its game are written there.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch } from './browser.mjs';

const [chromium, url, data, caller, listener, shots = ''] = process.argv.slice(2);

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

// The terminal's box and the room it has, in CSS pixels.
async function layout(page) {
  return page.evaluate(`(() => {
    const r = (e) => { const b = e.getBoundingClientRect(); return { x: b.x, y: b.y, width: b.width, height: b.height }; };
    return { screen: r(document.getElementById('screen')), stage: r(document.getElementById('stage')),
             keys: r(document.getElementById('keys')), keysShown: !document.getElementById('keys').hidden,
             width: innerWidth, height: innerHeight, font: stakora.term.options.fontSize };
  })()`);
}
function inside(l, what) {
  const s = l.screen;
  if (s.x < 0 || s.y < 0 || s.x + s.width > l.width + 0.5 || s.y + s.height > l.stage.y + l.stage.height + 0.5)
    throw new Error(`${what}: the terminal (${JSON.stringify(s)}) leaves its room (${JSON.stringify(l.stage)}) in ${l.width}x${l.height}`);
}

let page, step = 'starting';
try {
  const waitScreen = (p, text, seconds) => p.waitFor(shows(text), `"${text}" on the page's terminal`, seconds);
  const shot = async (p, name, selector) => {
    if (!shots) return;
    // The font must be in before a picture is taken.
    await p.evaluate('document.fonts.ready.then(() => true)');
    writeFileSync(join(shots, name), await p.screenshot(selector));
  };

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
  for (const moves of [['left', 'left', 'turn'], ['right', 'turn', 'right']]) {
    const before = await phone.evaluate(sum);
    for (const k of moves) await phone.tap(`#keys [data-name="${k}"]`);
    await phone.tap('#keys [data-name="drop"]');
    await phone.waitFor(`${sum} > ${before}`, `the touch drop after piece ${before}`);
  }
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
  const desk = page = await browser.newPage(1280, 800);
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

  step = 'playing again with the game down'
  process.kill(Number(listener), 'SIGTERM');
  await desk.evaluate(`document.getElementById('again').click()`);
  await desk.waitFor(`${status}.startsWith('Connection failed: the game server cannot be reached')`,
    'the page to say that the game server cannot be reached');
  console.log(`played: ${caller}, ${games.map((g) => g.score).join(' and ')} points ` +
    `(page drawn with ${await desk.evaluate('stakora.renderer')}; font ${small.font} px on the phone, ${big.font} px on the desktop)`);
} catch (e) {
  let screen = '';
  try { screen = page ? await page.evaluate(screenText) : ''; } catch { /* the page is gone */ }
  let said = '';
  try { said = page ? await page.evaluate(status) : ''; } catch { /* the page is gone */ }
  console.error(`FAIL (${step}): ${e.message}\n---- the page's terminal\n${screen}\n---- the page's status: ${said}`);
  process.exitCode = 1;
} finally {
  await Promise.all([browser.close(), phoneBrowser.close()]);
}
