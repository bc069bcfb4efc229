// The web client in a real browser: the served pages against the real server
// and a stand-in Dashboard (e2e_remote_server). Every wait is for an event,
// with a generous limit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { chromium } from 'playwright-core';

const kLimitMs = 20000;
const kPassword = 'secret';
const kGreen = 'rgb(102, 255, 102)';
const kGrey = 'rgb(219, 219, 219)';
const kExpiredText = 'Your session has expired. Please refresh the page to log in.';
const kChromiumArgs = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                       '--disable-component-update', '--disable-sync'];
const kRunningAsRoot = typeof process.getuid === 'function' && process.getuid() === 0;

// The messages the stand-in Dashboard reports, as the harness prints them.
const kPanTilt = '0x506';
const kZoomTo = '0x50e';
const kGetImage = '0x509';

// The test server: its output lines, and waits on them.
class Server {
  static async start() {
    const server = new Server();
    server.lines = [];
    server.waiters = [];
    server.child = spawn(process.env.VISTRELO_E2E_SERVER, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    server.exited = new Promise((resolve) => server.child.on('exit', resolve));
    readline.createInterface({ input: server.child.stdout }).on('line', (line) => {
      server.lines.push(line);
      server.waiters = server.waiters.filter((w) => !w());
    });
    const port = await server.waitLine(/^port (\d+)$/, 0);
    server.port = Number(port[1]);
    return server;
  }

  // Resolves with the match of the first line from index `from` on that matches.
  waitLine(pattern, from) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no line ${pattern} from the server; got ${JSON.stringify(this.lines)}`)),
                               kLimitMs);
      const check = () => {
        for (let i = from; i < this.lines.length; i++) {
          const m = this.lines[i].match(pattern);
          if (m) {
            clearTimeout(timer);
            resolve(m);
            return true;
          }
        }
        return false;
      };
      if (!check()) this.waiters.push(check);
    });
  }

  async command(line) {
    const from = this.lines.length;
    this.child.stdin.write(line + '\n');
    await this.waitLine(/^ok /, from);
  }

  dash(from) {
    return this.lines.slice(from).filter((l) => l.startsWith('dash '));
  }

  async stop() {
    this.child.stdin.end('quit\n');
    const code = await this.exited;
    assert.equal(code, 0, 'the test server ends cleanly');
  }
}

// Chromium from Debian in a fresh profile; never a browser of playwright's own.
async function withBrowser(body) {
  const server = await Server.start();
  const profile = mkdtempSync(path.join(tmpdir(), 'vistrelo-e2e-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.VISTRELO_CHROMIUM,
    headless: true,
    chromiumSandbox: !kRunningAsRoot,
    args: kChromiumArgs,
    viewport: { width: 640, height: 480 },
  });
  try {
    await body({ server, context, page: context.pages()[0] || (await context.newPage()) });
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
    await server.stop();
  }
}

// Opens the client; the guest login fails (the server has a password), so the
// pop-up comes. Returns the panel's frame and the pop-up.
async function openClient({ server, context, page }) {
  const popup = context.waitForEvent('page', { timeout: kLimitMs });
  await page.goto(`http://127.0.0.1:${server.port}/`);
  const main = page.frame({ name: 'Main' });
  assert.ok(main, 'the frameset has the frame "Main"');
  return { main, popup: await popup };
}

async function typePassword(popup, password) {
  await popup.waitForSelector('#password', { timeout: kLimitMs });
  const closed = popup.waitForEvent('close', { timeout: kLimitMs });
  await popup.fill('#password', password);
  // Enter submits and the pop-up closes itself, which may end the press.
  await popup.press('#password', 'Enter').catch((e) => {
    if (!popup.isClosed()) throw e;
  });
  await closed;
}

async function logIn(env) {
  const client = await openClient(env);
  await typePassword(client.popup, kPassword);
  await client.main.waitForFunction(() => loggedIn && zoom !== '', null, { timeout: kLimitMs });
  return client;
}

function statusText(main, id) {
  return main.$eval(`#${id}`, (e) => e.textContent);
}

function statusColours(main, id) {
  return main.$$eval(`#${id} span`, (spans) => spans.map((s) => [s.textContent, getComputedStyle(s).color]));
}

// A real click at the middle of an image-map area.
async function clickArea(page, main, alt) {
  const box = await main.locator('#panelImage').boundingBox();
  const coords = await main.$eval(`area[alt="${alt}"]`, (a) => a.coords.split(',').map(Number));
  await page.mouse.click(box.x + (coords[0] + coords[2]) / 2, box.y + (coords[1] + coords[3]) / 2);
}

function waitIntervalPassed(main) {
  return main.waitForFunction(() => Date.now() - lastRequestTime > requestInterval, null, { timeout: kLimitMs });
}

test('the guest login fails and the pop-up asks for the password', async () => {
  await withBrowser(async (env) => {
    const { main, popup } = await openClient(env);
    assert.match(popup.url(), /\/login\.html$/);
    await popup.waitForSelector('text=Failed to login', { timeout: kLimitMs });
    await popup.waitForSelector('text=Please enter your Remote Access password...', { timeout: kLimitMs });
    assert.equal(await statusText(main, 'StatusUpper'), 'not logged in');
    assert.deepEqual(await statusColours(main, 'StatusLower'), [['not logged in', 'rgb(255, 0, 0)']]);
  });
});

test('a wrong password brings the pop-up back; the right one shows the status', async () => {
  await withBrowser(async (env) => {
    const { main, popup } = await openClient(env);
    const again = env.context.waitForEvent('page', { timeout: kLimitMs });
    await typePassword(popup, 'wrong');
    const second = await again;
    assert.equal(await main.evaluate(() => loggedIn), false);
    await typePassword(second, kPassword);
    await main.waitForFunction(() => document.getElementById('StatusUpper').textContent === 'Zoom: 100%', null,
                               { timeout: kLimitMs });
    assert.equal(await statusText(main, 'StatusLower'), 'zoom p/t foc rec snap');
    assert.match(await main.evaluate(() => sessionID), /^[0-9a-f]+$/);
  });
});

test('a second click within 300 ms is dropped, and both flash the status border', async () => {
  await withBrowser(async (env) => {
    const { main } = await logIn(env);
    await waitIntervalPassed(main);
    const from = env.server.lines.length;
    const flashes = await main.evaluate(() => {
      const area = document.querySelector('area[alt="Pan Left"]');
      const line = document.getElementById('StatusUpper');
      area.click();
      const first = line.style.border;
      line.style.border = kBorderIdle;
      area.click();
      return [first, line.style.border];
    });
    assert.deepEqual(flashes, ['1px solid yellow', '1px solid yellow']);
    await env.server.waitLine(new RegExp(`^dash ${kPanTilt} 0 0$`), from);
    // Once the interval has passed, the next click goes out; the dropped one never came.
    await waitIntervalPassed(main);
    await main.evaluate(() => document.querySelector('area[alt="Pan Right"]').click());
    await env.server.waitLine(new RegExp(`^dash ${kPanTilt} 0 1$`), from);
    assert.deepEqual(env.server.dash(from), [`dash ${kPanTilt} 0 0`, `dash ${kPanTilt} 0 1`]);
  });
});

test('the status lines show the status the server reports', async () => {
  await withBrowser(async (env) => {
    const { main } = await logIn(env);
    const cases = [
      { status: '1 1 150 0 0 1', upper: 'Zoom: 150%',
        lower: [['zoom', kGreen], ['p/t', kGreen], ['foc', kGrey], ['rec', kGrey], ['snap', kGreen]] },
      { status: '0 2 100 1 1 0', upper: '[REC] Zoom: optical',
        lower: [['zoom', kGreen], ['p/t', kGrey], ['foc', kGreen], ['rec', kGreen], ['snap', kGrey]] },
      { status: '0 0 100 0 0 0', upper: 'Zoom',
        lower: [['zoom', kGrey], ['p/t', kGrey], ['foc', kGrey], ['rec', kGrey], ['snap', kGrey]] },
    ];
    for (const c of cases) {
      await env.server.command(`status ${c.status}`);
      await main.evaluate(() => SubmitControl({}));
      await main.waitForFunction((text) => document.getElementById('StatusUpper').textContent === text, c.upper,
                                 { timeout: kLimitMs });
      assert.deepEqual(await statusColours(main, 'StatusLower'), c.lower, c.status);
    }
    // The last status has zoom disabled: the zoom areas say so and send nothing.
    const upper = await statusColours(main, 'StatusUpper');
    assert.deepEqual(upper, [['Zoom', kGrey]]);
    const box = await main.locator('#panelImage').boundingBox();
    const coords = await main.$eval('area[alt="Zoom In"]', (a) => a.coords.split(',').map(Number));
    await env.page.mouse.move(box.x + (coords[0] + coords[2]) / 2, box.y + (coords[1] + coords[3]) / 2);
    await main.waitForFunction(() => document.getElementById('StatusLower').textContent === 'Zoom Disabled', null,
                               { timeout: kLimitMs });
    assert.deepEqual(await statusColours(main, 'StatusLower'), [['Zoom Disabled', 'rgb(255, 0, 0)']]);
    await waitIntervalPassed(main);
    const sent = await main.evaluate(() => {
      const before = lastRequestTime;
      document.querySelector('area[alt="Zoom In"]').click();
      return lastRequestTime !== before;
    });
    assert.equal(sent, false);
  });
});

test('the zoom slider sends zoom_absolute and shows the level', async () => {
  await withBrowser(async (env) => {
    const { main } = await logIn(env);
    // The status said digital 100%: the slider stands at level 10.
    assert.equal(await main.evaluate(() => LevelToSlider(zoomSlider.value)), 10);
    const from = env.server.lines.length;
    const box = await main.locator('#panelImage').boundingBox();
    await env.page.mouse.move(box.x + 100, box.y + 70);
    await env.page.mouse.wheel(0, -100);
    await env.server.waitLine(new RegExp(`^dash ${kZoomTo} 11 0$`), from);
    await main.waitForFunction(() => document.getElementById('StatusUpper').textContent === 'Zoom: 110%', null,
                               { timeout: kLimitMs });
    assert.equal(await main.evaluate(() => window.scrollY), 0);

    // Dragging the handle to the top of the track is the highest level.
    const handle = await main.locator('#zoomHandle').boundingBox();
    const track = await main.locator('#zoomTrack').boundingBox();
    await env.page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
    await env.page.mouse.down();
    await env.page.mouse.move(handle.x + handle.width / 2, track.y - 20, { steps: 5 });
    await main.waitForFunction(() => document.getElementById('StatusUpper').textContent === 'Zoom: 300%', null,
                               { timeout: kLimitMs });
    await env.page.mouse.up();
    await env.server.waitLine(new RegExp(`^dash ${kZoomTo} 30 0$`), from);
    assert.deepEqual(env.server.dash(from), [`dash ${kZoomTo} 11 0`, `dash ${kZoomTo} 30 0`]);
  });
});

test('the snapshot window shows the JPEG of the current frame', async () => {
  await withBrowser(async (env) => {
    const { main } = await logIn(env);
    await waitIntervalPassed(main);
    const from = env.server.lines.length;
    const opened = env.context.waitForEvent('page', { timeout: kLimitMs });
    const response = env.context.waitForEvent('response', {
      predicate: (r) => r.url().includes('snap=getimage.jpg'), timeout: kLimitMs });
    await clickArea(env.page, main, 'Snapshot');
    const snapshotWindow = await opened;
    const reply = await response;
    assert.equal(reply.headers()['content-type'], 'image/jpeg');
    const body = await reply.body();
    assert.deepEqual([body[0], body[1], body[body.length - 2], body[body.length - 1]], [0xff, 0xd8, 0xff, 0xd9]);
    await snapshotWindow.waitForFunction(() => document.images.length === 1 && document.images[0].complete &&
                                         document.images[0].naturalWidth > 0, null, { timeout: kLimitMs });
    const size = await snapshotWindow.evaluate(() => [document.images[0].naturalWidth, document.images[0].naturalHeight]);
    assert.deepEqual(size, [320, 240]);
    // The picture is the frame the right way round: red on the left, blue on the right.
    const colours = await snapshotWindow.evaluate(() => {
      const img = document.images[0];
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const g = canvas.getContext('2d');
      g.drawImage(img, 0, 0);
      return [Array.from(g.getImageData(40, 120, 1, 1).data), Array.from(g.getImageData(280, 120, 1, 1).data)];
    });
    assert.ok(colours[0][0] > 180 && colours[0][2] < 80, `left ${colours[0]}`);
    assert.ok(colours[1][2] > 180 && colours[1][0] < 80, `right ${colours[1]}`);
    await env.server.waitLine(new RegExp(`^dash ${kGetImage} 0 0$`), from);
  });
});

test('an expired session tells the user and the buttons do nothing after it', async () => {
  await withBrowser(async (env) => {
    const { main } = await logIn(env);
    // A new password ends every session at its next use.
    await env.server.command('password changed');
    await waitIntervalPassed(main);
    const dialog = env.page.waitForEvent('dialog', { timeout: kLimitMs });
    await clickArea(env.page, main, 'Tilt Up');
    const alert = await dialog;
    assert.equal(alert.message(), kExpiredText);
    await alert.accept();
    await main.waitForFunction(() => !loggedIn, null, { timeout: kLimitMs });
    assert.equal(await statusText(main, 'StatusUpper'), 'not logged in');
    await waitIntervalPassed(main);
    const sent = await main.evaluate(() => {
      const before = lastRequestTime;
      for (const alt of ['Pan Left', 'Zoom In', 'Rec', 'Snapshot']) {
        document.querySelector(`area[alt="${alt}"]`).click();
      }
      return lastRequestTime !== before;
    });
    assert.equal(sent, false);
  });
});
