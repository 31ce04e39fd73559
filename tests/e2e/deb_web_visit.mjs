// A web caller's short visit on the installed page: a game of one piece
// (Enter, Space, Esc) and N at "Try Again". What the visit left is for
// the calling script to check.
//   node deb_web_visit.mjs CHROMIUM URL
// Exit code 77 when chromium does not start.
import { launch } from './browser.mjs';

const [chromium, url] = process.argv.slice(2);

let browser;
try {
  browser = await launch(chromium);
} catch (e) {
  console.log(`SKIP: ${chromium} did not start: ${e.message}`);
  process.exit(77);
}
const screenText = `(() => {
  const b = stakora.term.buffer.active, rows = [];
  for (let i = 0; i < stakora.term.rows; i++) rows.push(b.getLine(b.viewportY + i).translateToString(true));
  return rows.join('\\n');
})()`;
const shows = (text) => `(${screenText}).includes(${JSON.stringify(text)})`;
let page;
try {
  page = await browser.newPage(1280, 800);
  await page.goto(url);
  await page.waitFor(shows('Initial Level:'), 'the options screen on the page', 15);
  await page.press('Enter');
  await page.waitFor(shows('Score:'), 'the game on the page');
  await page.press('Space');
  await page.press('Escape');
  await page.waitFor(shows('Try Again (y/n)?'), '"Try Again" on the page');
  await page.press('n');
} catch (e) {
  let screen = '';
  try { screen = page ? await page.evaluate(screenText) : ''; } catch { /* the page is gone */ }
  console.error(`FAIL: ${e.message}\n---- the page's terminal\n${screen}`);
  await browser.close();
  process.exit(1);
}
await browser.close();
