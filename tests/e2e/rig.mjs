// The real program for the browser tests: vistrelo --headless with a
// simulated camera, in private user folders, beside the virtual camera and
// the mount service stand-in, with its web server set up in the registry
// before the start. Every wait is for an event, with a generous limit.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';

export const kLimitMs = 20000;
export const kPassword = 'secret';
const kPollMs = 50;
// Where freePort looks, up to the ephemeral range: above the ports that
// system services commonly claim.
const kLowestPort = 20000;
const kPortTries = 100;
const kServiceReady = 'state=4&';
const kRemoteKey = 'HKEY_CURRENT_USER\\Software\\Quorvanta\\Vistrelo\\Remote';
const kZoomKey = 'HKEY_CURRENT_USER\\Software\\Quorvanta\\Vistrelo\\Zoom';
const kZoomMethodCamcorder = 0;
const kPermissions = ['pan_tilt', 'zoom', 'focus', 'rec', 'snap'];

export const kWebcam = 'Desk Cam';
export const kCamcorder = 'Hall DV';

// The webcam's picture has the output's size (320 x 240): at zoom 100% it
// fills the output and no part of it is left over for a digital pan, so pan
// and tilt move the mount. The camcorder's picture is larger, so it can be
// panned digitally. It stands in record-pause, the one transport mode besides
// recording in which the program offers the record button.
const kSimulation = {
  devices: [
    { friendly_name: kWebcam, device_path: 'sim:desk', kind: 'webcam',
      capabilities: [{ subtype: 'RGB24', width: 320, height: 240, min_frame_interval: 333333 }] },
    { friendly_name: kCamcorder, device_path: 'sim:hall-dv', kind: 'dv_camcorder',
      capabilities: [{ subtype: 'YUY2', width: 720, height: 480, min_frame_interval: 333667 }],
      camcorder: { zoom_capability: true, zoom: { min: 0, max: 1000, position: 0, speed: 500 },
                   focus: { min: 0, max: 1000, position: 500, speed: 250 }, auto_focus: true,
                   transport_mode: 'record_pause', magnification: 4.0 } },
  ],
};

function tool(variable) {
  const file = process.env[variable] || '';
  assert.ok(file && existsSync(file), `${variable} names a built program`);
  return file;
}

// Resolves once `check` gives a truthy value, with that value.
export async function waitFor(what, check, limitMs = kLimitMs) {
  const until = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, kPollMs));
  }
}

// Whether a listener could bind `port` now (0: any); the port it got, or 0.
function bindable(port) {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.once('error', () => resolve(0));
    probe.listen(port, () => {
      const got = probe.address().port;
      probe.close(() => resolve(got));
    });
  });
}

// A free port for the program's web server, below the system's ephemeral
// range: a port from that range (what port 0 gives) may become the local
// port of any process's next outgoing connection between this probe and the
// program's bind, and on a machine busy with other tests it did. Below the
// range only an explicit bind can take it.
async function freePort() {
  const [ephemeralLow] = readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/)
    .map(Number);
  if (ephemeralLow > kLowestPort) {
    for (let tries = 0; tries < kPortTries; tries++) {
      const port = kLowestPort + Math.floor(Math.random() * (ephemeralLow - kLowestPort));
      if (await bindable(port)) return port;
    }
  }
  return bindable(0);
}

function dword(value) {
  return `dword:${value.toString(16).padStart(8, '0')}`;
}

// One set-up: the folders, the camera, the mount service and the program.
// options: camera (a name of kSimulation), mount ("HANDLE:VERSION:NAME" or
// none), camcorderZoom (the zoom method "camcorder"), denied (permissions off).
export class Rig {
  static async start(options) {
    const rig = new Rig(options);
    try {
      await rig.prepare();
      await rig.startProgram();
    } catch (e) {
      await rig.stop().catch(() => {});
      throw e;
    }
    return rig;
  }

  constructor(options) {
    this.options = options;
    this.root = mkdtempSync(path.join(tmpdir(), 'vistrelo-e2e-rig-'));
    this.env = { ...process.env };
    for (const [variable, folder] of [['XDG_CONFIG_HOME', 'config'], ['XDG_RUNTIME_DIR', 'runtime'],
                                      ['HOME', 'home'], ['TMPDIR', 'tmp']]) {
      const full = path.join(this.root, folder);
      mkdirSync(full, { mode: 0o700 });
      this.env[variable] = full;
    }
    this.simulation = path.join(this.root, 'simulation.json');
    writeFileSync(this.simulation, JSON.stringify(kSimulation));
    this.env.VISTRELO_SIMULATION = this.simulation;
    this.runtime = path.join(this.env.XDG_RUNTIME_DIR, 'quorvanta');
    this.program = null;
    this.service = null;
    this.vcamInstalled = false;
  }

  run(variable, args, input) {
    const done = spawnSync(tool(variable), args, { env: this.env, input, encoding: 'utf8', timeout: kLimitMs });
    assert.equal(done.status, 0, `${path.basename(tool(variable))} ${args.join(' ')}: ${done.stderr}`);
    return done.stdout;
  }

  async prepare() {
    this.run('VISTRELO_E2E_VCAM', ['install']);
    this.vcamInstalled = true;
    await this.startService();
    this.port = await freePort();
    this.setPermissions(this.options.denied || []);
  }

  // Writes the web server's settings for the next start of the program: on,
  // on this rig's port, with the given permissions off, and the password (a
  // plain text that the program stores sealed at its next save). One import.
  setPermissions(denied) {
    assert.equal(this.program, null, 'the program reads its settings only when it starts');
    const off = new Set(denied);
    const lines = ['Windows Registry Editor Version 5.00', '', `[${kRemoteKey}]`,
                   `"server"=${dword(1)}`, `"port"=${dword(this.port)}`,
                   ...kPermissions.map((p) => `"${p}"=${dword(off.has(p) ? 0 : 1)}`),
                   `"password"="${kPassword}"`, ''];
    if (this.options.camcorderZoom) lines.push(`[${kZoomKey}]`, `"zoom_method"=${dword(kZoomMethodCamcorder)}`, '');
    this.run('VISTRELO_E2E_REG', ['import', '-'], lines.join('\n'));
  }

  async startService() {
    const args = this.options.mount ? ['--mount', this.options.mount] : ['--simulation', this.simulation];
    this.service = spawn(tool('VISTRELO_E2E_SERVICE'), args, { env: this.env, stdio: ['ignore', 'ignore', 'inherit'] });
    this.serviceExited = new Promise((resolve) => this.service.on('exit', resolve));
    const states = path.join(this.runtime, 'services');
    await waitFor('the mount service to run', () => existsSync(states) && readdirSync(states)
      .some((f) => f.endsWith('.state') && readFileSync(path.join(states, f), 'utf8').startsWith(kServiceReady)));
  }

  async startProgram() {
    const camera = this.options.camera;
    this.output = '';
    this.program = spawn(tool('VISTRELO_E2E_PROGRAM'), ['--headless', '--camera', camera],
                         { env: this.env, stdio: ['ignore', 'ignore', 'pipe'] });
    this.programExited = new Promise((resolve) => this.program.on('exit', (code, signal) => resolve({ code, signal })));
    this.program.stderr.setEncoding('utf8');
    this.program.stderr.on('data', (text) => { this.output += text; });
    let ended = false;
    this.programExited.then(() => { ended = true; });
    await waitFor(`the program to load '${camera}'`, () => {
      if (ended) throw new Error(`the program ended: ${this.output}`);
      return this.output.includes('vistrelo: running\n') && this.output.includes(`vistrelo: camera '${camera}' loaded\n`);
    });
  }

  // Ends the program as SIGTERM does (its Close command without the question).
  async stopProgram() {
    if (!this.program) return;
    const program = this.program;
    this.program = null;
    program.kill('SIGTERM');
    let timer;
    const end = await Promise.race([this.programExited,
                                    new Promise((resolve) => { timer = setTimeout(resolve, kLimitMs, null); })]);
    clearTimeout(timer);
    if (!end) program.kill('SIGKILL');
    assert.deepEqual(end, { code: 0, signal: null }, `the program ends cleanly: ${this.output}`);
  }

  // A new start of the program on the same settings; its web server starts
  // with no sessions.
  async restartProgram() {
    await this.stopProgram();
    await this.startProgram();
  }

  url(page = '') {
    return `http://127.0.0.1:${this.port}/${page}`;
  }

  // The mount's position, as the mount service last reported it to the program.
  mountPosition() {
    const log = path.join(this.runtime, 'swivelrig-service.log');
    if (!existsSync(log)) return null;
    let position = null;
    for (const line of readFileSync(log, 'utf8').split('\n')) {
      if (!line.includes('"kind":"request"')) continue;
      const reply = JSON.parse(line).reply || '';
      const x = reply.match(/(?:^|&)x=(-?[\d.]+)/), y = reply.match(/(?:^|&)y=(-?[\d.]+)/);
      if (x && y) position = { x: Number(x[1]), y: Number(y[1]) };
    }
    return position;
  }

  async stop() {
    let failure = null;
    try {
      await this.stopProgram();
    } catch (e) {
      failure = e;
    }
    if (this.service) {
      this.service.kill('SIGTERM');
      await this.serviceExited;
      this.service = null;
    }
    // The virtual camera's shared memory outlives the folders otherwise.
    if (this.vcamInstalled) this.run('VISTRELO_E2E_VCAM', ['remove']);
    rmSync(this.root, { recursive: true, force: true });
    if (failure) throw failure;
  }
}
