#!/usr/bin/env node
// Debian's Firefox for playwright-core's WebDriver BiDi driver. The driver
// sets the colour-scheme media feature on every new browser context, with a
// command (emulation.setMediaFeaturesOverride) that this Firefox ESR does not
// have yet, and it gives up on the whole launch when the command is refused.
// This wrapper starts the browser with the arguments it is given, relays the
// driver's WebSocket to the browser's and answers that one command itself
// (the page keeps the browser's own colour scheme); everything else passes
// through untouched. The browser comes from VISTRELO_FIREFOX.
import { spawn } from 'node:child_process';
import net from 'node:net';

const kAnswered = new Set(['emulation.setMediaFeaturesOverride']);
const kListening = /WebDriver BiDi listening on ws:\/\/127\.0\.0\.1:(\d+)/;
const kOpText = 1;
const kMasked = 0x80;

// A final, unmasked text frame, as a server sends it.
function textFrame(text) {
  const payload = Buffer.from(text);
  let head;
  if (payload.length < 126) {
    head = Buffer.from([0x80 | kOpText, payload.length]);
  } else if (payload.length < 65536) {
    head = Buffer.from([0x80 | kOpText, 126, 0, 0]);
    head.writeUInt16BE(payload.length, 2);
  } else {
    head = Buffer.alloc(10);
    head[0] = 0x80 | kOpText;
    head[1] = 127;
    head.writeBigUInt64BE(BigInt(payload.length), 2);
  }
  return Buffer.concat([head, payload]);
}

// The first whole frame in `bytes`: its length and, for a masked text frame,
// the command it carries; null while the frame is incomplete.
function nextFrame(bytes) {
  if (bytes.length < 2) return null;
  let length = bytes[1] & 0x7f;
  let offset = 2;
  if (length === 126) {
    if (bytes.length < 4) return null;
    length = bytes.readUInt16BE(2);
    offset = 4;
  } else if (length === 127) {
    if (bytes.length < 10) return null;
    length = Number(bytes.readBigUInt64BE(2));
    offset = 10;
  }
  const masked = (bytes[1] & kMasked) !== 0;
  const total = offset + (masked ? 4 : 0) + length;
  if (bytes.length < total) return null;
  let command = null;
  if ((bytes[0] & 0x0f) === kOpText && masked) {
    const mask = bytes.subarray(offset, offset + 4);
    const body = Buffer.from(bytes.subarray(offset + 4, total));
    for (let i = 0; i < body.length; i++) body[i] ^= mask[i & 3];
    try { command = JSON.parse(body.toString()); } catch { command = null; }
  }
  return { total, command };
}

function relay(driver, browserPort) {
  const browser = net.connect(browserPort, '127.0.0.1');
  browser.pipe(driver);
  let pending = Buffer.alloc(0);
  let upgraded = false;
  driver.on('data', (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    if (!upgraded) {
      const end = pending.indexOf('\r\n\r\n');
      if (end < 0) return;
      // The browser refuses an upgrade whose Host is not its own address.
      const request = pending.subarray(0, end + 4).toString('latin1');
      browser.write(request.replace(/^Host: .*$/im, `Host: 127.0.0.1:${browserPort}`), 'latin1');
      pending = pending.subarray(end + 4);
      upgraded = true;
    }
    for (let frame = nextFrame(pending); frame; frame = nextFrame(pending)) {
      const whole = pending.subarray(0, frame.total);
      pending = pending.subarray(frame.total);
      if (frame.command && kAnswered.has(frame.command.method)) {
        driver.write(textFrame(JSON.stringify({ type: 'success', id: frame.command.id, result: {} })));
      } else {
        browser.write(whole);
      }
    }
  });
  driver.on('close', () => browser.destroy());
  browser.on('close', () => driver.destroy());
  driver.on('error', () => driver.destroy());
  browser.on('error', () => browser.destroy());
}

const firefox = spawn(process.env.VISTRELO_FIREFOX || '/usr/bin/firefox-esr', process.argv.slice(2),
                      { stdio: ['inherit', 'inherit', 'pipe'] });
// Until the browser names its port, its standard error is held back; the
// driver then reads the relay's port in the same line.
let held = '';
firefox.stderr.on('data', (chunk) => {
  if (held === null) {
    process.stderr.write(chunk);
    return;
  }
  held += chunk.toString();
  const found = kListening.exec(held);
  if (!found) return;
  const text = held;
  held = null;
  const server = net.createServer((driver) => relay(driver, Number(found[1])));
  server.listen(0, '127.0.0.1', () => {
    server.unref();
    process.stderr.write(text.replace(found[0], `WebDriver BiDi listening on ws://127.0.0.1:${server.address().port}`));
  });
});
firefox.on('exit', (code, signal) => {
  if (held) process.stderr.write(held);
  process.exit(code ?? (signal ? 1 : 0));
});
for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) process.on(signal, () => firefox.kill(signal));
