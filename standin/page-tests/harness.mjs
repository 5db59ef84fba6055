// Starts what a browser test of the chat page needs: larkwire-standin as a person starts
// it, the example bot on it, and a headless Chromium (Debian's, never a downloaded one).
// Settings come from the environment, set by ctest (see CMakeLists.txt here):
//   LARKWIRE_STANDIN        the larkwire-standin program
//   LARKWIRE_PAGE_BOT       the chat_page_bot program
//   LARKWIRE_CHROMIUM       the Chromium to drive (default: "chromium" on PATH)
//   LARKWIRE_PAGE_SHOTS     the folder screenshots go to
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch (e) {
  throw new Error('playwright-core is not installed here: run "npm ci" in standin/page-tests ' +
    '(scripts/setup --browser does): ' + e.message);
}

// Made up, of the real shape; the stand-in takes any.
const TOKEN = '123456789:AAbbCCddEEffGGhhIIjjKKllMMnnOOppQQr';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`set ${name}`);
  return value;
}

// Resolves with the first match of `pattern` among the stream's lines; rejects when the
// deadline passes or the program ends first, with what it printed.
function lineMatching(child, stream, pattern, within, what) {
  return new Promise((resolve, reject) => {
    const seen = [];
    const lines = createInterface({ input: stream });
    const fail = (why) => {
      clearTimeout(timer);
      lines.close();
      reject(new Error(`${what}: ${why}; it printed:\n${seen.join('\n')}`));
    };
    const timer = setTimeout(() => fail(`no line matching ${pattern} within ${within} ms`), within);
    lines.on('line', (line) => {
      seen.push(line);
      const m = line.match(pattern);
      if (m) {
        clearTimeout(timer);
        resolve(m);
      }
    });
    child.once('exit', (code) => fail(`it exited with ${code}`));
  });
}

function stop(child) {
  if (child && child.exitCode === null && child.signalCode === null) {
    return new Promise((resolve) => {
      child.once('exit', resolve);
      child.kill('SIGTERM');
    });
  }
  return Promise.resolve();
}

// Everything one test uses; `close` ends it all.
export async function start() {
  const dir = mkdtempSync(join(tmpdir(), 'larkwire-page-test-'));
  const settingsFile = join(dir, 'standin.env');
  const env = { ...process.env, LARKWIRE_BOT_TOKEN: TOKEN };
  delete env.LARKWIRE_STANDIN_CONTROL_KEY;  // a key drawn for the run, printed in the address
  const children = [];
  let browser = null;
  const close = async () => {
    if (browser) await browser.close();
    for (const c of children.reverse()) await stop(c);
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    const standin = spawn(required('LARKWIRE_STANDIN'), ['--settings', settingsFile], {
      env, stdio: ['ignore', 'ignore', 'pipe'],
    });
    children.push(standin);
    const [, pageURL] = await lineMatching(standin, standin.stderr, /chat page at (\S+)$/, 20000, 'larkwire-standin');
    standin.stderr.resume();
    const settings = Object.fromEntries(readFileSync(settingsFile, 'utf8').trim().split('\n')
      .map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]));

    const bot = spawn(required('LARKWIRE_PAGE_BOT'), [], {
      env: { ...env, LARKWIRE_API_URL: settings.LARKWIRE_API_URL, LARKWIRE_CA_FILE: settings.LARKWIRE_CA_FILE },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    children.push(bot);
    await lineMatching(bot, bot.stdout, /^polling as @/, 20000, 'chat_page_bot');
    bot.stdout.resume();

    browser = await chromium.launch({
      executablePath: process.env.LARKWIRE_CHROMIUM || 'chromium',
      headless: true,
    });
    // The stand-in's certificate is made at its start, for this run only.
    const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 1000 } });
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push('page error: ' + e.message));
    page.on('console', (m) => {
      if (m.type() === 'error') problems.push('console: ' + m.text());
    });
    return {
      pageURL, baseURL: settings.LARKWIRE_API_URL, key: settings.LARKWIRE_STANDIN_CONTROL_KEY,
      page, context, problems, close,
    };
  } catch (e) {
    await close();
    throw e;
  }
}

// Writes a screenshot of the page into the build tree.
export async function screenshot(page, name) {
  const dir = required('LARKWIRE_PAGE_SHOTS');
  mkdirSync(dir, { recursive: true });
  const path = join(dir, name);
  await page.screenshot({ path });
  return path;
}
