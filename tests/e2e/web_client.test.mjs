// The web client in a real browser against the real program (rig.mjs): a
// simulated webcam with a mount, and a simulated DV camcorder. One case, the
// session lifetime, runs against the stand-in Dashboard (e2e_remote_server),
// whose session clock the test moves on: the program's clock is the system's.
// Every wait is for an event, with a generous limit.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import readline from 'node:readline';

import { withBrowser } from './browser.mjs';
import { kCamcorder, kLimitMs, kPassword, kWebcam, Rig, waitFor } from './rig.mjs';

const kGreen = 'rgb(102, 255, 102)';
const kGrey = 'rgb(219, 219, 219)';
const kWhite = 'rgb(255, 255, 255)';
const kYellow = 'rgb(255, 255, 0)';
const kRed = 'rgb(255, 0, 0)';
const kRecRed = 'rgb(255, 51, 0)';
const kExpiredText = 'Your session has expired. Please refresh the page to log in.';
const kSessionLifetimeMs = 300000;
const kOutputSize = [320, 240];
// A mount without a camcorder port: pan and tilt only, the zoom stays digital.
const kPlainMount = '0::Basic rig';
// Opens the client; the guest login fails (the program has a password), so
// the pop-up comes. Returns the panel's frame and the pop-up.
async function openClient({ address, context, page }) {
  const popup = context.waitForEvent('page', { timeout: kLimitMs });
  // Should the page not load, its own error is the one to report, not the
  // pop-up's wait ending unawaited when the browser closes.
  popup.catch(() => {});
  await page.goto(address);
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
  return main.evaluate((i) => document.getElementById(i).textContent, id);
}

// The texts and colours of the spans that `selector` finds (with `extra`
// computed style properties), read in one evaluation. A status reply
// rebuilds the lines with new spans at any moment, and playwright's
// $$eval finds the elements and reads them in two steps: a span it found
// may be gone by the second, and the style of a detached element is empty.
function spanStyles(main, selector, extra = []) {
  return main.evaluate(([sel, props]) => Array.from(document.querySelectorAll(sel)).map((s) => {
    const style = getComputedStyle(s);
    return [s.textContent, style.color, ...props.map((p) => style[p])];
  }), [selector, extra]);
}

function statusColours(main, id) {
  return spanStyles(main, `#${id} span`);
}

function waitUpper(main, text) {
  return main.waitForFunction((t) => document.getElementById('StatusUpper').textContent === t, text,
                              { timeout: kLimitMs });
}

async function areaCentre(page, main, alt) {
  const box = await main.locator('#panelImage').boundingBox();
  const coords = await main.$eval(`area[alt="${alt}"]`, (a) => a.coords.split(',').map(Number));
  return [box.x + (coords[0] + coords[2]) / 2, box.y + (coords[1] + coords[3]) / 2];
}

// A real click at the middle of an image-map area, once the rate limit lets it through.
async function clickArea(page, main, alt) {
  await waitIntervalPassed(main);
  const [x, y] = await areaCentre(page, main, alt);
  await page.mouse.click(x, y);
}

// The hover text of an area as the lower status line shows it. The pointer
// comes from outside the panel (it may rest on the area from a click) and
// then leaves it, which brings the full status back.
async function hoverText(page, main, alt) {
  const [x, y] = await areaCentre(page, main, alt);
  await page.mouse.move(1, 1);
  await page.mouse.move(x, y);
  await main.waitForFunction(() => !/ (p\/t|foc) /.test(document.getElementById('StatusLower').textContent), null,
                             { timeout: kLimitMs });
  const shown = await statusColours(main, 'StatusLower');
  await page.mouse.move(1, 1);
  await main.waitForFunction(() => document.getElementById('StatusLower').textContent.startsWith('zoom '), null,
                             { timeout: kLimitMs });
  return shown;
}

// Counts the page's control requests and its replies, once per page: the
// panel calls both by their global names, so the wrappers see every one.
function watchRequests(main) {
  return main.evaluate(() => {
    if (window.e2eReplies !== undefined) return;
    window.e2eReplies = 0;
    window.e2eSent = 0;
    window.e2eAnswered = 0;
    const submit = window.SubmitControl;
    window.SubmitControl = (values) => {
      window.e2eSent += 1;
      submit(values);
    };
    const take = window.ControlResult;
    window.ControlResult = (reply) => {
      window.e2eReplies += 1;
      window.e2eAnswered = window.e2eSent;
      take(reply);
    };
  });
}

// Waits until the page may send again and has nothing on its way: the
// reply to its last request has come and no held zoom level waits for the
// interval. A new request in the hidden frame ends one still waiting there,
// and on a loaded machine the browser may not yet have sent it: a click's
// command would be lost to the next status request.
async function waitIntervalPassed(main) {
  await watchRequests(main);
  return main.waitForFunction(() => (!loggedIn || (window.e2eAnswered === window.e2eSent && pendingZoom === null)) &&
                              Date.now() - lastRequestTime > requestInterval, null, { timeout: kLimitMs });
}

// Asks for the status (the page's own empty control request) until the page
// shows what `shown` looks for: a posted command shows from a later status on.
// Each round waits for the reply to its own request before it looks, so that
// no reply is still on its way when this returns: one that came later would
// rebuild the status lines under the next step (a hover text, a reading of
// the colours). Nothing else is on its way when a round sends, so the first
// reply after it is its own.
async function refreshUntil(main, what, shown, arg) {
  await waitFor(what, async () => {
    await waitIntervalPassed(main);
    const before = await main.evaluate(() => {
      SubmitControl({});
      return window.e2eReplies;
    });
    await main.waitForFunction((n) => window.e2eReplies > n, before, { timeout: kLimitMs });
    return main.evaluate(shown, arg);
  });
}

// Right after the program has loaded the camcorder, the status may not carry
// its readings yet: the program asks the camcorder for its focus and tape
// state on a 500 ms timer and publishes the status on its own 500 ms refresh,
// so a login within about a second of the load can get a status from before
// them (focus manual, record off). Asks again until `shown` sees them.
function waitCamcorderReadings(main, shown) {
  return refreshUntil(main, "the camcorder's readings in the status", shown);
}

function nothingSent(main, alts) {
  return main.evaluate((names) => {
    const before = lastRequestTime;
    for (const alt of names) document.querySelector(`area[alt="${alt}"]`).click();
    return lastRequestTime === before;
  }, alts);
}

// Opens the snapshot window and reads its picture: its size and, along a row
// near the top and one near the bottom, the red slope (red grows from left to
// right in the camera's picture) and the green level (it grows from the
// bottom to the top). The moving bar, the centre cross and the arrow are left
// out by their colours.
async function takeSnapshot(env, main) {
  await waitIntervalPassed(main);
  const opened = env.context.waitForEvent('page', { timeout: kLimitMs });
  const response = env.context.waitForEvent('response', {
    predicate: (r) => r.url().includes('snap=getimage.jpg'), timeout: kLimitMs });
  await clickArea(env.page, main, 'Snapshot');
  const window = await opened;
  const reply = await response;
  assert.equal(reply.headers()['content-type'], 'image/jpeg');
  const body = await reply.body();
  assert.deepEqual([body[0], body[1], body[body.length - 2], body[body.length - 1]], [0xff, 0xd8, 0xff, 0xd9]);
  await window.waitForFunction(() => document.images.length === 1 && document.images[0].complete &&
                               document.images[0].naturalWidth > 0, null, { timeout: kLimitMs });
  const rows = await window.evaluate(() => {
    const img = document.images[0];
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const g = canvas.getContext('2d');
    g.drawImage(img, 0, 0);
    const sample = (y) => {
      const row = [];
      for (let x = 10; x < img.naturalWidth - 10; x += 10) row.push([x, ...g.getImageData(x, y, 1, 1).data]);
      return row;
    };
    return { size: [img.naturalWidth, img.naturalHeight], top: sample(30), bottom: sample(img.naturalHeight - 30) };
  });
  await window.close();
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const background = (row) => {
    const green = median(row.map((p) => p[2]));
    return row.filter(([, , g, b]) => Math.abs(g - green) < 30 && Math.abs(b - 64) < 30);
  };
  const slope = (row) => {
    const n = row.length, mx = row.reduce((s, p) => s + p[0], 0) / n, mr = row.reduce((s, p) => s + p[1], 0) / n;
    const sxy = row.reduce((s, p) => s + (p[0] - mx) * (p[1] - mr), 0);
    const sxx = row.reduce((s, p) => s + (p[0] - mx) ** 2, 0);
    return sxy / sxx;
  };
  const top = background(rows.top), bottom = background(rows.bottom);
  assert.ok(top.length > 8 && bottom.length > 8, `the picture's background shows: ${JSON.stringify(rows)}`);
  return { size: rows.size, redSlope: (slope(top) + slope(bottom)) / 2,
           greenRise: median(top.map((p) => p[2])) - median(bottom.map((p) => p[2])) };
}

describe('a webcam with a mount', () => {
  let rig;
  before(async () => { rig = await Rig.start({ camera: kWebcam, mount: kPlainMount }); });
  after(async () => { await rig?.stop(); });

  test('the guest login fails and the pop-up asks for the password', async () => {
    await withBrowser(rig.url(), async (env) => {
      const { main, popup } = await openClient(env);
      assert.match(popup.url(), /\/login\.html$/);
      await popup.waitForSelector('text=Failed to login', { timeout: kLimitMs });
      await popup.waitForSelector('text=Please enter your Remote Access password...', { timeout: kLimitMs });
      assert.equal(await statusText(main, 'StatusUpper'), 'not logged in');
      assert.deepEqual(await statusColours(main, 'StatusLower'), [['not logged in', kRed]]);
    });
  });

  test('a wrong password brings the pop-up back; the right one shows what the camera can do', async () => {
    await withBrowser(rig.url(), async (env) => {
      const { main, popup } = await openClient(env);
      const again = env.context.waitForEvent('page', { timeout: kLimitMs });
      await typePassword(popup, 'wrong');
      const second = await again;
      assert.equal(await main.evaluate(() => loggedIn), false);
      await typePassword(second, kPassword);
      await waitUpper(main, 'Zoom: 100%');
      assert.deepEqual(await statusColours(main, 'StatusUpper'), [['Zoom: 100%', kWhite]]);
      assert.deepEqual(await statusColours(main, 'StatusLower'),
                       [['zoom', kGreen], ['p/t', kGreen], ['foc', kGrey], ['rec', kGrey], ['snap', kGreen]]);
      assert.deepEqual(await hoverText(env.page, main, 'Focus In'), [['Focusing Disabled', kRed]]);
      assert.deepEqual(await hoverText(env.page, main, 'Rec'), [['Recording Disabled', kRed]]);
    });
  });

  test('the pan, tilt and home buttons move the mount', async () => {
    await withBrowser(rig.url(), async (env) => {
      const { main } = await logIn(env);
      await waitFor('the mount at its start', () => {
        const at = rig.mountPosition();
        return at && at.x === 0 && at.y === 0;
      });
      // The mount's axes grow to the left and downward as seen in the picture.
      const steps = [['Pan Right', { x: -4, y: 0 }], ['Tilt Up', { x: -4, y: -5 }], ['Home', { x: 0, y: 0 }],
                     ['Pan Left', { x: 4, y: 0 }], ['Tilt Down', { x: 4, y: 5 }], ['Home', { x: 0, y: 0 }]];
      for (const [alt, expected] of steps) {
        await clickArea(env.page, main, alt);
        await waitFor(`the mount at ${JSON.stringify(expected)} after ${alt}`, () => {
          const at = rig.mountPosition();
          return at && Math.abs(at.x - expected.x) < 1e-3 && Math.abs(at.y - expected.y) < 1e-3;
        });
      }
      assert.equal(await statusText(main, 'StatusUpper'), 'Zoom: 100%');
    });
  });

  test('the zoom buttons step the zoom; a second click within 300 ms is dropped', async () => {
    await withBrowser(rig.url(), async (env) => {
      const { main } = await logIn(env);
      let requests = 0;
      env.context.on('request', (r) => { if (r.url().endsWith('/control')) requests += 1; });
      await waitIntervalPassed(main);
      const flashes = await main.evaluate(() => {
        const area = document.querySelector('area[alt="Zoom In"]');
        const line = document.getElementById('StatusUpper');
        area.click();
        const first = line.style.border;
        line.style.border = kBorderIdle;
        area.click();
        return [first, line.style.border];
      });
      assert.deepEqual(flashes, ['1px solid yellow', '1px solid yellow']);
      await waitUpper(main, 'Zoom: 102%');
      // Once the interval has passed, the next click goes out; the dropped one never did.
      await clickArea(env.page, main, 'Zoom In');
      await waitUpper(main, 'Zoom: 104%');
      assert.equal(requests, 2);
      for (const [alt, shown] of [['Zoom Out', 'Zoom: 102%'], ['Zoom Home', 'Zoom: 100%']]) {
        await clickArea(env.page, main, alt);
        await waitUpper(main, shown);
      }
    });
  });

  test('the snapshot window shows the picture at the output size, the right way round', async () => {
    await withBrowser(rig.url(), async (env) => {
      const { main } = await logIn(env);
      const picture = await takeSnapshot(env, main);
      assert.deepEqual(picture.size, kOutputSize);
      // The whole picture fills the output: red runs from about 0 to 255 across it.
      assert.ok(picture.redSlope > 0.6, `red grows to the right across the whole width: ${picture.redSlope}`);
      assert.ok(picture.greenRise > 120, `green grows to the top: ${picture.greenRise}`);
    });
  });

  test('the wheel and the zoom slider zoom the picture', async () => {
    await withBrowser(rig.url(), async (env) => {
      const { main } = await logIn(env);
      // The status said digital 100%: the slider stands at level 10.
      assert.equal(await main.evaluate(() => LevelToSlider(zoomSlider.value)), 10);
      const box = await main.locator('#panelImage').boundingBox();
      await env.page.mouse.move(box.x + 100, box.y + 70);
      await env.page.mouse.wheel(0, -100);
      await waitUpper(main, 'Zoom: 110%');
      assert.equal(await main.evaluate(() => window.scrollY), 0);

      // Dragging the handle to the top of the track is the highest level.
      const handle = await main.locator('#zoomHandle').boundingBox();
      const track = await main.locator('#zoomTrack').boundingBox();
      await env.page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
      await env.page.mouse.down();
      await env.page.mouse.move(handle.x + handle.width / 2, track.y - 20, { steps: 5 });
      await env.page.mouse.up();
      // The level the slider rests on reaches the camera: the status comes back from it.
      await refreshUntil(main, 'the zoom at 300%',
                         () => document.getElementById('StatusUpper').textContent === 'Zoom: 300%');
      // The status reads the zoom the program has set; the snapshot is the
      // last picture made, which on a loaded machine may still be one from
      // before. A third of the picture's width fills the output once the new
      // zoom reaches it: red grows a third as fast as at 100%.
      let zoomed;
      await waitFor('a snapshot at 300%', async () => {
        zoomed = await takeSnapshot(env, main);
        return zoomed.redSlope < 0.35;
      });
      assert.deepEqual(zoomed.size, kOutputSize);
      assert.ok(zoomed.redSlope > 0.2, `the zoomed red slope ${zoomed.redSlope}`);
      await clickArea(env.page, main, 'Zoom Home');
      await waitUpper(main, 'Zoom: 100%');
    });
  });
});

describe('a DV camcorder with its own zoom', () => {
  let rig;
  before(async () => { rig = await Rig.start({ camera: kCamcorder, camcorderZoom: true }); });
  after(async () => { await rig?.stop(); });

  test('the status shows optical zoom, focus and record, and the slider stays off', async () => {
    await withBrowser(rig.url(), async (env) => {
      const { main } = await logIn(env);
      // The camcorder stands in auto focus and record-pause.
      await waitCamcorderReadings(main, () =>
        document.getElementById('StatusUpper').textContent === 'Zoom: optical' && focus === 'auto' &&
        rec === 'stopped');
      assert.deepEqual(await spanStyles(main, '#StatusUpper span span'), [['optical', kYellow]]);
      // Without a mount, p/t pans the camcorder's picture, which is larger than the output.
      assert.deepEqual(await statusColours(main, 'StatusLower'),
                       [['zoom', kGreen], ['p/t', kGreen], ['foc', kGreen], ['rec', kGreen], ['snap', kGreen]]);
      assert.equal(await main.evaluate(() => zoomSlider.disabled), true);
      assert.deepEqual(await hoverText(env.page, main, 'Focus In'), [['Auto Focus in On', kYellow]]);
      assert.deepEqual(await hoverText(env.page, main, 'Rec'), [['Start Recording', kWhite]]);
    });
  });

  test('the focus type button switches the camcorder between auto and manual focus', async () => {
    await withBrowser(rig.url(), async (env) => {
      const { main } = await logIn(env);
      const cases = [
        ['manual', [['Focus In', [['Manual Focus In', kWhite]]], ['Focus Out', [['Manual Focus Out', kWhite]]]]],
        ['auto', [['Focus In', [['Auto Focus in On', kYellow]]]]],
      ];
      for (const [mode, hovers] of cases) {
        await clickArea(env.page, main, 'Change Focus Type');
        await refreshUntil(main, `${mode} focus`, (m) => focus === m, mode);
        for (const [alt, shown] of hovers) assert.deepEqual(await hoverText(env.page, main, alt), shown, alt);
      }
    });
  });

  test('the record button starts and stops the tape', async () => {
    await withBrowser(rig.url(), async (env) => {
      const { main } = await logIn(env);
      await clickArea(env.page, main, 'Rec');
      await refreshUntil(main, 'the recording', () =>
        document.getElementById('StatusUpper').textContent === '[REC] Zoom: optical');
      const [rec] = await spanStyles(main, '#StatusUpper > span', ['fontWeight']);
      assert.deepEqual(rec, ['[REC]', kRecRed, '700']);
      assert.deepEqual(await hoverText(env.page, main, 'Rec'), [['Stop Recording', kWhite]]);
      await clickArea(env.page, main, 'Rec');
      await refreshUntil(main, 'the pause', () =>
        document.getElementById('StatusUpper').textContent === 'Zoom: optical');
      assert.deepEqual(await hoverText(env.page, main, 'Rec'), [['Start Recording', kWhite]]);
    });
  });

  test('after the program restarts the session has expired; a reload logs in again', async () => {
    await withBrowser(rig.url(), async (env) => {
      const { main } = await logIn(env);
      await rig.restartProgram();
      const dialog = env.page.waitForEvent('dialog', { timeout: kLimitMs });
      await clickArea(env.page, main, 'Tilt Up');
      const alert = await dialog;
      assert.equal(alert.message(), kExpiredText);
      await alert.accept();
      await main.waitForFunction(() => !loggedIn, null, { timeout: kLimitMs });
      assert.equal(await statusText(main, 'StatusUpper'), 'not logged in');
      await waitIntervalPassed(main);
      assert.equal(await nothingSent(main, ['Pan Left', 'Zoom In', 'Rec', 'Snapshot', 'Change Focus Type']), true);
      // The alert's advice works.
      const popup = env.context.waitForEvent('page', { timeout: kLimitMs });
      await env.page.reload();
      await typePassword(await popup, kPassword);
      const panel = env.page.frame({ name: 'Main' });
      await waitCamcorderReadings(panel, () => document.getElementById('StatusUpper').textContent === 'Zoom: optical');
    });
  });

  test('functions the settings deny show as disabled and their buttons do nothing', async () => {
    await rig.stopProgram();
    rig.setPermissions(['zoom', 'rec']);
    await rig.startProgram();
    await withBrowser(rig.url(), async (env) => {
      const { main } = await logIn(env);
      // Focus is allowed: its reading shows that the camcorder's have arrived.
      await waitCamcorderReadings(main, () => focus === 'auto');
      assert.deepEqual(await statusColours(main, 'StatusUpper'), [['Zoom', kGrey]]);
      assert.deepEqual(await statusColours(main, 'StatusLower'),
                       [['zoom', kGrey], ['p/t', kGreen], ['foc', kGreen], ['rec', kGrey], ['snap', kGreen]]);
      for (const alt of ['Zoom In', 'Zoom Out', 'Zoom Home']) {
        assert.deepEqual(await hoverText(env.page, main, alt), [['Zoom Disabled', kRed]], alt);
      }
      assert.deepEqual(await hoverText(env.page, main, 'Rec'), [['Recording Disabled', kRed]]);
      await waitIntervalPassed(main);
      assert.equal(await nothingSent(main, ['Zoom In', 'Zoom Out', 'Zoom Home', 'Rec']), true);
    });
  });
});

// The stand-in Dashboard's server: its output lines, and waits on them.
class StandInServer {
  static async start() {
    const server = new StandInServer();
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

  async stop() {
    this.child.stdin.end('quit\n');
    const code = await this.exited;
    assert.equal(code, 0, 'the test server ends cleanly');
  }
}

test('a session unused for longer than five minutes has expired and the buttons do nothing after it', async () => {
  const server = await StandInServer.start();
  try {
    await withBrowser(`http://127.0.0.1:${server.port}/`, async (env) => {
      const { main } = await logIn(env);
      // Unused for exactly the lifetime: still valid, and the reply shows the new status.
      await server.command('age ' + kSessionLifetimeMs);
      await server.command('status 0 1 150 0 0 1');
      await clickArea(env.page, main, 'Zoom In');
      await waitUpper(main, 'Zoom: 150%');
      // One millisecond more since that use: expired.
      await server.command('age ' + (kSessionLifetimeMs + 1));
      const dialog = env.page.waitForEvent('dialog', { timeout: kLimitMs });
      await clickArea(env.page, main, 'Tilt Up');
      const alert = await dialog;
      assert.equal(alert.message(), kExpiredText);
      await alert.accept();
      await main.waitForFunction(() => !loggedIn, null, { timeout: kLimitMs });
      assert.equal(await statusText(main, 'StatusUpper'), 'not logged in');
      await waitIntervalPassed(main);
      assert.equal(await nothingSent(main, ['Pan Left', 'Zoom In', 'Rec', 'Snapshot']), true);
    });
  } finally {
    await server.stop();
  }
});
