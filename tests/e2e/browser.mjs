// Debian's Chromium for the browser tests, driven by playwright-core.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const kChromiumArgs = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                       '--disable-component-update', '--disable-sync'];
const kRunningAsRoot = typeof process.getuid === 'function' && process.getuid() === 0;

// Chromium from Debian in a fresh profile; never a browser of playwright's own.
export async function withBrowser(address, body, viewport = { width: 640, height: 480 }) {
  const profile = mkdtempSync(path.join(tmpdir(), 'vistrelo-e2e-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.VISTRELO_CHROMIUM,
    headless: true,
    chromiumSandbox: !kRunningAsRoot,
    args: kChromiumArgs,
    viewport,
  });
  try {
    await body({ address, context, page: context.pages()[0] || (await context.newPage()) });
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}
