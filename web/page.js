// The page's bundle: xterm.js, its WebGL renderer and its style sheet, then
// the page's own script (stakora.js), which finds them as globals.
import './xterm-globals.js';
import './stakora.js';
