// A caller in headless Chromium on the web page: the options screen, Enter,
// a few moves and a drop, Esc, the champions screen, N, the connection's
// end shown by the page; then hiscore.dat must hold the game the page showed.
// Then, with the nodes' listener stopped, "Play again" must say plainly
// that the game did not answer.
// The node sends UTF-8, so the CP437 blocks and box lines must be on the
// page as their Unicode characters.
//   node web_game.mjs CHROMIUM URL DATA CALLER LISTENER_PID [SHOTS]
// With SHOTS, PNGs of the three screens are written there.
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

// A browser that is there but cannot start is no test of the page.
let browser;
try {
  browser = await launch(chromium);
} catch (e) {
  console.log(`SKIP: ${chromium} did not start: ${e.message}`);
  process.exit(77);
}
let page;
let step = 'starting';
try {
  page = await browser.newPage(1100, 720);
  const waitScreen = (text, seconds) => page.waitFor(shows(text), `"${text}" on the page's terminal`, seconds);
  const shot = async (name) => {
    if (!shots) return;
    // The font must be in before a picture is taken.
    await page.evaluate('document.fonts.ready.then(() => true)');
    writeFileSync(join(shots, name), await page.screenshot('#screen'));
  };

  step = 'the options screen';
  await page.goto(url);
  await waitScreen('Initial Level:', 15);
  await waitScreen('Esc - Quit');
  await page.waitFor(`${status}.startsWith('Connected')`, 'the page to say it is connected');
  // The falling piece of the art (0xDB) and the frame of the box (0xDA).
  await waitScreen('\u2588\u2588\u2588\u2588');
  await waitScreen('\u250c\u2500\u2500');
  await shot('options.png');

  step = 'a game';
  await page.press('Enter');
  await waitScreen('Score:');
  await waitScreen('Rows:');
  // Each piece is moved, turned and dropped; the statistics panel's sum
  // counts the pieces that have come. For the picture, a few more.
  const pieces = shots ? [['j', 'j', 'j', 'j'], ['k', 'l', 'l', 'l', 'l'], ['k', 'j'], ['l', 'l'], ['k', 'k', 'j', 'j', 'j']]
                       : [['j', 'k', 'l']];
  const sum = `Number(((${screenText}).match(/Sum +(\\d+)/) || [0, -1])[1])`;
  for (const moves of pieces) {
    const before = await page.evaluate(sum);
    for (const k of moves) await page.press(k);
    await page.press('Space');
    await page.waitFor(`${sum} > ${before}`, `the piece after piece ${before}`);
  }
  // The drop scores: the score field (row 4, from column 14) leaves 0.
  await page.waitFor(`/Score:\\s*[1-9]/.test((${screenText}).split('\\n')[3])`, 'a score above 0 after the drop');
  await shot('game.png');

  step = 'the champions screen';
  await page.press('Escape');
  await waitScreen('Try Again (y/n)?');
  await waitScreen(caller);
  const table = await page.evaluate(screenText);
  await shot('champions.png');

  step = 'the end of the visit';
  await page.press('n');
  await page.waitFor(`${status}.startsWith('Connection closed')`, 'the page to show the connection closed');
  if (!(await page.evaluate(`!document.getElementById('again').hidden`)))
    throw new Error('the page offers no way to play again');

  // The row of the champions screen with the caller's name: its score is
  // the one in hiscore.dat's first record.
  const row = table.split('\n').find((l) => l.includes(caller));
  const shown = Number(row.slice(13, 21).trim());
  const rec = readFileSync(join(data, 'hiscore.dat'));
  if (rec.length < 40) throw new Error(`hiscore.dat is ${rec.length} bytes`);
  const name = rec.subarray(8, 28).toString('latin1').replace(/\0.*$/s, '');
  const score = rec.readUInt32LE(0);
  if (name !== caller) throw new Error(`hiscore.dat's first champion is "${name}", want "${caller}"`);
  if (!(score > 0) || score !== shown)
    throw new Error(`hiscore.dat holds score ${score}, the page showed ${shown} in:\n${row}`);

  step = 'playing again with the game down';
  process.kill(Number(listener), 'SIGTERM');
  await page.evaluate(`document.getElementById('again').click()`);
  await page.waitFor(`${status}.startsWith('Connection failed: the game did not answer')`,
    'the page to say that the game did not answer');
  console.log(`played: ${caller}, ${score} points (page drawn with ${await page.evaluate('stakora.renderer')})`);
} catch (e) {
  let screen = '';
  try { screen = page ? await page.evaluate(screenText) : ''; } catch { /* the page is gone */ }
  let said = '';
  try { said = page ? await page.evaluate(status) : ''; } catch { /* the page is gone */ }
  console.error(`FAIL (${step}): ${e.message}\n---- the page's terminal\n${screen}\n---- the page's status: ${said}`);
  process.exitCode = 1;
} finally {
  await browser.close();
}
