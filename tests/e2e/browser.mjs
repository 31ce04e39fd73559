// A headless Chromium driven over the DevTools protocol on a pipe
// (--remote-debugging-pipe: JSON messages ended by NUL on descriptors 3 and
// 4), so no port is opened and no npm package is needed.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';

// The chromium on PATH, or null.
export function findChromium() {
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    const r = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (r.status === 0 && r.stdout.trim()) return r.stdout.trim();
  }
  return null;
}

// With `pixelRatio`, the screen has that many device pixels to a CSS pixel
// (a phone's), as the browser's own setting: the emulated ratio of the
// DevTools protocol leaves WebGL canvases drawn at the wrong scale.
export async function launch(executable, { pixelRatio = 0 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'stkr-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--remote-debugging-pipe', `--user-data-dir=${profile}`, 'about:blank',
  ];
  if (pixelRatio) args.unshift(`--force-device-scale-factor=${pixelRatio}`);
  if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
  const proc = spawn(executable, args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  const browser = new Browser(proc, profile);
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no answer in 30 s\n${browser.stderr}`)), 30000);
  });
  try {
    await Promise.race([browser.send('Browser.getVersion'), late]);
  } catch (e) {
    await browser.close();
    throw e;
  } finally {
    clearTimeout(timer);
  }
  return browser;
}

class Browser {
  constructor(proc, profile) {
    this.proc = proc;
    this.profile = profile;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Map(); // "session method" -> functions of the event's params
    this.stderr = '';
    this.exited = false;
    let buffered = '';
    proc.stderr.setEncoding('utf8');
    proc.stderr.on('data', (d) => { this.stderr = (this.stderr + d).slice(-4000); });
    proc.stdio[4].setEncoding('utf8');
    proc.stdio[4].on('data', (chunk) => {
      buffered += chunk;
      let end;
      while ((end = buffered.indexOf('\0')) >= 0) {
        this.receive(JSON.parse(buffered.slice(0, end)));
        buffered = buffered.slice(end + 1);
      }
    });
    proc.stdio[3].on('error', () => {});
    proc.on('exit', (code, signal) => {
      this.exited = true;
      const why = new Error(`chromium exited (${signal || code})\n${this.stderr}`);
      for (const { reject } of this.pending.values()) reject(why);
      this.pending.clear();
    });
  }

  receive(msg) {
    if (msg.id === undefined) {
      for (const f of this.listeners.get(`${msg.sessionId} ${msg.method}`) || []) f(msg.params);
      return;
    }
    const waiter = this.pending.get(msg.id);
    if (!waiter) return;
    this.pending.delete(msg.id);
    if (msg.error) waiter.reject(new Error(`${waiter.method}: ${msg.error.message}`));
    else waiter.resolve(msg.result);
  }

  send(method, params = {}, sessionId = undefined) {
    if (this.exited) return Promise.reject(new Error(`chromium has exited\n${this.stderr}`));
    const id = this.nextId++;
    const msg = { id, method, params };
    if (sessionId) msg.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.proc.stdio[3].write(JSON.stringify(msg) + '\0');
    });
  }

  // A page of width x height CSS pixels; { phone: true } makes it a touch
  // screen of a phone (mobile viewport, touch events).
  async newPage(width, height, { phone = false } = {}) {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this, sessionId);
    await page.send('Page.enable');
    await page.send('Emulation.setDeviceMetricsOverride',
      { width, height, deviceScaleFactor: 0, mobile: phone });
    if (phone) await page.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
    return page;
  }

  async close() {
    if (!this.exited) {
      const gone = new Promise((resolve) => this.proc.once('exit', resolve));
      this.send('Browser.close').catch(() => {});
      const timer = setTimeout(() => this.proc.kill('SIGKILL'), 5000);
      await gone;
      clearTimeout(timer);
    }
    rmSync(this.profile, { recursive: true, force: true });
  }
}

// Keys as a keyboard sends them: the DOM key, its code, the virtual key
// code and the text it types.
const keys = {
  Enter: { key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' },
  Escape: { key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 },
  Tab: { key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9 },
  Space: { key: ' ', code: 'Space', windowsVirtualKeyCode: 32, text: ' ' },
};

function keyOf(name) {
  if (keys[name]) return keys[name];
  if (/^[a-z0-9]$/i.test(name)) {
    const upper = name.toUpperCase();
    return {
      key: name,
      code: /[0-9]/.test(name) ? `Digit${name}` : `Key${upper}`,
      windowsVirtualKeyCode: upper.charCodeAt(0),
      text: name,
    };
  }
  throw new Error(`no key named ${name}`);
}

class Page {
  constructor(browser, sessionId) {
    this.browser = browser;
    this.sessionId = sessionId;
  }

  send(method, params = {}) { return this.browser.send(method, params, this.sessionId); }

  // Calls `f` with the params of each event `method` of this page.
  on(method, f) {
    const key = `${this.sessionId} ${method}`;
    const list = this.browser.listeners.get(key) || [];
    list.push(f);
    this.browser.listeners.set(key, list);
  }

  async goto(url) {
    const r = await this.send('Page.navigate', { url });
    if (r.errorText) throw new Error(`cannot load ${url}: ${r.errorText}`);
  }

  // The value of a JavaScript expression in the page.
  async evaluate(expression) {
    const r = await this.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails) {
      const e = r.exceptionDetails;
      throw new Error(`${expression}: ${e.exception ? e.exception.description : e.text}`);
    }
    return r.result.value;
  }

  // Waits until the expression is true in the page (checked every 20 ms
  // there), or fails after `seconds` with `what` in the message.
  async waitFor(expression, what, seconds = 10) {
    const deadline = Date.now() + seconds * 1000;
    for (;;) {
      let ok = false;
      try {
        ok = await this.evaluate(`new Promise((done) => {
          const until = Date.now() + 500;
          const check = () => {
            let v = false;
            try { v = !!(${expression}); } catch (e) { v = false; }
            if (v || Date.now() > until) done(v); else setTimeout(check, 20);
          };
          check();
        })`);
      } catch (e) {
        // A navigation in progress destroys the context; try again.
        if (!/context|Cannot find/.test(e.message)) throw e;
      }
      if (ok) return;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    }
  }

  async press(name) {
    const k = keyOf(name);
    await this.send('Input.dispatchKeyEvent', { type: k.text ? 'keyDown' : 'rawKeyDown', ...k });
    await this.send('Input.dispatchKeyEvent', { type: 'keyUp', ...k, text: undefined });
  }

  // The box of the element that the CSS selector names, in CSS pixels.
  box(selector) {
    return this.evaluate(`(() => {
      const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    })()`);
  }

  // The page as the tab in front: input and frames go to that one only.
  front() { return this.send('Page.bringToFront'); }

  // A finger on the middle of the element, and up again.
  async tap(selector) {
    const b = await this.box(selector);
    const point = { x: b.x + b.width / 2, y: b.y + b.height / 2 };
    await this.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point] });
    await this.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  }

  // A PNG of the element that the CSS selector names, or of the whole view
  // without one.
  async screenshot(selector) {
    const clip = selector ? { clip: { ...(await this.box(selector)), scale: 1 } } : {};
    const r = await this.send('Page.captureScreenshot',
      { format: 'png', ...clip, captureBeyondViewport: false });
    return Buffer.from(r.data, 'base64');
  }
}

// The pixels of a PNG as Chromium writes its screenshots (8 bits a channel,
// RGB or RGBA, not interlaced): { width, height, at(x, y) -> [r, g, b] }.
export function pngPixels(png) {
  let at = 8, width = 0, height = 0, channels = 0;
  const data = [];
  while (at < png.length) {
    const len = png.readUInt32BE(at), type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0), height = body.readUInt32BE(4);
      const depth = body[8], colour = body[9], interlace = body[12];
      channels = { 2: 3, 6: 4 }[colour];
      if (depth !== 8 || !channels || interlace) throw new Error(`a PNG this reader does not know (${depth}/${colour}/${interlace})`);
    } else if (type === 'IDAT') data.push(body);
    at += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(data)), stride = width * channels;
  const px = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? px[y * stride + i - channels] : 0;
      const b = y > 0 ? px[(y - 1) * stride + i] : 0;
      const c = i >= channels && y > 0 ? px[(y - 1) * stride + i - channels] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      px[y * stride + i] = v & 255;
    }
  }
  return { width, height, at: (x, y) => [...px.subarray((y * width + x) * channels, (y * width + x) * channels + 3)] };
}
