// xterm.js and its WebGL addon as the globals stakora.js uses, and the
// terminal's style sheet.
import { Terminal } from '@xterm/xterm';
import { WebglAddon } from '@xterm/addon-webgl';
import css from '@xterm/xterm/css/xterm.css';

window.Terminal = Terminal;
window.WebglAddon = { WebglAddon };
const style = document.createElement('style');
style.textContent = css;
document.head.appendChild(style);
