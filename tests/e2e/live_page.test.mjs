// The live page in a real browser against the real program (rig.mjs) with the
// simulated webcam: the login, the picture as it streams (frames counted as
// the page draws them), the status pushed to the page, and the picture
// following a zoom command and a click on it, in Chromium and in Firefox,
// each against a program of its own. Every wait is for an event, with a
// generous limit. With VISTRELO_E2E_LIVE_SHOTS naming a folder, a screenshot of
// the page in each browser is written there (live-chromium.png, live-firefox.png).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import path from 'node:path';

import { kBrowsers, withBrowser } from './browser.mjs';
import { kLimitMs, kPassword, kWebcam, Rig } from './rig.mjs';

const kOutputSize = [320, 240];
// The camera's picture: red grows from left to right, green from the bottom
// to the top, over a blue of about 64; a moving bar, a centre cross and an
// arrow are drawn over it and left out by their colours.
const kBackgroundBlue = 64;

// The red level along a row of the drawn picture, as a straight line over
// x (in output pixels): its slope and its value at the centre.
function redAlongRow(page, y) {
  return page.evaluate(([row, blue]) => {
    const canvas = document.getElementById('picture');
    const data = canvas.getContext('2d').getImageData(0, row, canvas.width, 1).data;
    const greens = [];
    for (let x = 0; x < canvas.width; x++) greens.push(data[4 * x + 1]);
    const green = [...greens].sort((a, b) => a - b)[greens.length >> 1];
    const points = [];
    for (let x = 8; x < canvas.width - 8; x += 4) {
      const [r, g, b] = [data[4 * x], data[4 * x + 1], data[4 * x + 2]];
      if (Math.abs(g - green) < 30 && Math.abs(b - blue) < 30) points.push([x, r]);
    }
    if (points.length < 10) return null;
    const n = points.length;
    const mx = points.reduce((s, p) => s + p[0], 0) / n, mr = points.reduce((s, p) => s + p[1], 0) / n;
    const sxy = points.reduce((s, p) => s + (p[0] - mx) * (p[1] - mr), 0);
    const sxx = points.reduce((s, p) => s + (p[0] - mx) ** 2, 0);
    const slope = sxy / sxx;
    return { slope, centre: mr + slope * (canvas.width / 2 - mx), size: [canvas.width, canvas.height] };
  }, [y, kBackgroundBlue]);
}

// Waits until the picture, as the page has drawn it since, satisfies `check`.
async function waitForPicture(page, what, check) {
  const until = Date.now() + kLimitMs;
  let last = null;
  for (;;) {
    const frames = await page.evaluate(() => window.liveFrames);
    // One more frame drawn: what is read is newer than the call.
    await page.waitForFunction((n) => window.liveFrames > n, frames, { timeout: kLimitMs });
    last = await redAlongRow(page, 30);
    if (last && check(last)) return last;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(last)}`);
  }
}

function statusLine(page) {
  return page.evaluate(() => document.getElementById('status').textContent);
}

for (const browser of kBrowsers) {
  describe(`the live page in ${browser.name}`, { skip: browser.missing() || false }, () => {
    let rig;
    before(async () => { rig = await Rig.start({ camera: kWebcam }); });
    after(async () => { await rig?.stop(); });

    test('logs in, streams the picture and follows a zoom command and a click on the picture', async () => {
      await withBrowser(rig.url('live.html'), async ({ address, page }) => {
        await page.goto(address);
        assert.equal(await statusLine(page), 'not logged in');
        // A wrong password is refused on the page itself.
        await page.fill('#password', 'wrong');
        await page.click('#loginButton');
        await page.waitForFunction(() => document.getElementById('loginMessage').textContent.startsWith('Failed'),
                                   null, { timeout: kLimitMs });
        assert.equal(await page.isVisible('#view'), false);

        await page.fill('#password', kPassword);
        await page.click('#loginButton');
        // Frames keep coming: each one is decoded and drawn.
        await page.waitForFunction(() => window.liveFrames >= 10, null, { timeout: kLimitMs });
        await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Zoom: 100%'),
                                   null, { timeout: kLimitMs });
        const whole = await waitForPicture(page, 'the whole picture', (p) => p.slope > 0.6);
        assert.deepEqual(whole.size, kOutputSize);

        // The slider's zoom: the status comes by itself (the page asks for
        // nothing), and half the width fills the picture.
        await page.$eval('#zoomSlider', (slider) => {
          slider.value = '20';
          slider.dispatchEvent(new Event('change'));
        });
        await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Zoom: 200%'),
                                   null, { timeout: kLimitMs });
        const zoomed = await waitForPicture(page, 'the picture zoomed twice', (p) =>
          p.slope > 0.3 && p.slope < 0.7 && Math.abs(p.centre - whole.centre) < 20);

        // A click at three quarters of the width brings that point to the centre:
        // 80 output pixels, 40 camera pixels to the right, where red is higher.
        const box = await page.locator('#picture').boundingBox();
        await page.mouse.click(box.x + box.width * 0.75, box.y + box.height / 2);
        const aimed = await waitForPicture(page, 'the picture centred on the click',
                                           (p) => p.centre > zoomed.centre + 20);
        assert.ok(aimed.slope > 0.3 && aimed.slope < 0.7, `still zoomed twice: ${aimed.slope}`);

        // The wheel zooms as well: one step out, and the page does not scroll.
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        await page.mouse.wheel(0, 100);
        await page.waitForFunction(() => {
          const zoom = /^Zoom: (\d+)%/.exec(document.getElementById('status').textContent);
          return zoom && Number(zoom[1]) < 200 && Number(zoom[1]) >= 100;
        }, null, { timeout: kLimitMs });
        assert.equal(await page.evaluate(() => window.scrollY), 0);
        const shots = process.env.VISTRELO_E2E_LIVE_SHOTS;
        if (shots) await page.screenshot({ path: path.join(shots, `live-${browser.name.toLowerCase()}.png`) });
      }, { width: 900, height: 620 }, browser);
    });
  });
}
