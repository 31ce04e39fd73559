// Builds the page that a web server serves, in dist/: index.html, the whole
// script as one minified bundle (stakora.min.js) and the same gzipped
// (stakora.min.js.gz), which index.html fetches and unpacks itself, since
// websockify sends files as they are, without a Content-Encoding.
//   node build.mjs [FOLDER]      (default dist/; npm ci first; "npm run build"
//                                 builds dist/)
import { build } from 'esbuild';
import { copyFileSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync, constants } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2] || join(here, 'dist');
mkdirSync(out, { recursive: true });

await build({
  entryPoints: [join(here, 'page.js')],
  bundle: true,
  minify: true,
  format: 'iife',
  target: ['es2020'],
  loader: { '.css': 'text' },
  legalComments: 'eof',
  outfile: join(out, 'stakora.min.js'),
  logLevel: 'warning',
});
const js = readFileSync(join(out, 'stakora.min.js'));
writeFileSync(join(out, 'stakora.min.js.gz'), gzipSync(js, { level: constants.Z_BEST_COMPRESSION }));
copyFileSync(join(here, 'index.html'), join(out, 'index.html'));

for (const f of ['index.html', 'stakora.min.js', 'stakora.min.js.gz'])
  console.log(`${f}: ${statSync(join(out, f)).size} bytes`);
