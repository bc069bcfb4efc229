// The browsers of the browser tests, driven by playwright-core: Debian's
// Chromium, and Debian's Firefox ESR through WebDriver BiDi.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, firefox } from 'playwright-core';

const kChromiumArgs = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                       '--disable-component-update', '--disable-sync'];
const kRunningAsRoot = typeof process.getuid === 'function' && process.getuid() === 0;
const kFirefoxWrapper = path.join(path.dirname(fileURLToPath(import.meta.url)), 'firefox-bidi.mjs');

export const kFirefox = process.env.VISTRELO_FIREFOX || '/usr/bin/firefox-esr';

// Each browser: its name, why it cannot run here (or null), and how to start
// it in a profile folder.
export const kBrowsers = [
  {
    name: 'Chromium',
    missing: () => (existsSync(process.env.VISTRELO_CHROMIUM || '') ? null
                                                                   : `no Chromium at ${process.env.VISTRELO_CHROMIUM}`),
    launch: (profile, viewport) => chromium.launchPersistentContext(profile, {
      executablePath: process.env.VISTRELO_CHROMIUM,
      headless: true,
      chromiumSandbox: !kRunningAsRoot,
      args: kChromiumArgs,
      viewport,
    }),
  },
  {
    name: 'Firefox',
    missing: () => (existsSync(kFirefox) ? null : `no Firefox at ${kFirefox} (Debian package firefox-esr)`),
    // The "moz-" channel selects playwright-core's BiDi driver, which speaks
    // to a stock Firefox; the wrapper starts the one named here.
    launch: (profile, viewport) => firefox.launchPersistentContext(profile, {
      channel: 'moz-firefox',
      executablePath: kFirefoxWrapper,
      env: { ...process.env, VISTRELO_FIREFOX: kFirefox },
      headless: true,
      viewport,
    }),
  },
];

// The browser in a fresh profile; never a browser of playwright's own.
export async function withBrowser(address, body, viewport = { width: 640, height: 480 }, browser = kBrowsers[0]) {
  const profile = mkdtempSync(path.join(tmpdir(), 'vistrelo-e2e-'));
  const context = await browser.launch(profile, viewport);
  try {
    await body({ address, context, page: context.pages()[0] || (await context.newPage()) });
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}
