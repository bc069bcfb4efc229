// Runs the browser tests, or reports them skipped (exit 77) when what they
// need is not installed: playwright-core (tests/e2e/install-deps), Debian's
// Chromium, or the programs that the build makes. Without Debian's Firefox
// ESR only the live page's Firefox run is skipped, with its reason.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const kSkipped = 77;
const here = path.dirname(fileURLToPath(import.meta.url));
const chromium = process.env.VISTRELO_CHROMIUM || '/usr/bin/chromium';
const kPrograms = ['VISTRELO_E2E_SERVER', 'VISTRELO_E2E_PROGRAM', 'VISTRELO_E2E_VCAM', 'VISTRELO_E2E_SERVICE',
                   'VISTRELO_E2E_REG'];

function skip(why) {
  console.log(`browser tests skipped: ${why}`);
  process.exit(kSkipped);
}

try {
  createRequire(path.join(here, 'package.json')).resolve('playwright-core');
} catch {
  skip('playwright-core is not installed (run tests/e2e/install-deps)');
}
if (!existsSync(chromium)) skip(`no Chromium at ${chromium}`);
for (const variable of kPrograms) {
  const file = process.env[variable] || '';
  if (!file || !existsSync(file)) skip(`${variable} does not name a built program`);
}

const run = spawnSync(process.execPath, ['--test', '--test-concurrency=1', path.join(here, 'web_client.test.mjs'),
                                                path.join(here, 'live_page.test.mjs')],
                      { stdio: 'inherit', env: { ...process.env, VISTRELO_CHROMIUM: chromium } });
process.exit(run.status === null ? 1 : run.status);
