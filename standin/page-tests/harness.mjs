// Starts what a browser test of the chat page needs: larkwire-standin as a person starts
// it, the example bot on it, and a headless Chromium (Debian's, never a downloaded one).
// Settings come from the environment, set by ctest (see CMakeLists.txt here):
//   LARKWIRE_STANDIN        the larkwire-standin program
//   LARKWIRE_PAGE_BOT       the chat_page_bot program
//   LARKWIRE_CHROMIUM       the Chromium to drive (default: "chromium" on PATH)
//   LARKWIRE_PAGE_SHOTS     the folder screenshots go to
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdtempSync, readFileSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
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

// The Chromium to drive: LARKWIRE_CHROMIUM, else the first chromium on PATH.
function chromiumPath() {
  if (process.env.LARKWIRE_CHROMIUM) return process.env.LARKWIRE_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      try {
        accessSync(join(dir, name), constants.X_OK);
        return join(dir, name);
      } catch {
        // not here
      }
    }
  }
  throw new Error('no chromium on PATH: install it (apt-get install chromium) or set LARKWIRE_CHROMIUM');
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

// Ends the program with SIGTERM; resolves with its exit code (null when a signal ended it).
function stop(child) {
  if (child.exitCode === null && child.signalCode === null) {
    return new Promise((resolve) => {
      child.once('exit', (code) => resolve(code));
      child.kill('SIGTERM');
    });
  }
  return Promise.resolve(child.exitCode);
}

// Keeps what a program writes to standard error (the last 64 KiB), for the checks at the end.
function keepErrors(stream) {
  const kept = { text: '' };
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => {
    kept.text = (kept.text + chunk).slice(-65536);
  });
  return kept;
}

// Everything one test uses; `close` ends it all.
export async function start() {
  const dir = mkdtempSync(join(tmpdir(), 'larkwire-page-test-'));
  const settingsFile = join(dir, 'standin.env');
  const env = { ...process.env, LARKWIRE_BOT_TOKEN: TOKEN };
  delete env.LARKWIRE_STANDIN_CONTROL_KEY;  // a key drawn for the run, printed in the address
  const children = [];
  let browser = null;
  // Ends everything; gives the stand-in's exit status after SIGTERM (0 when it stopped
  // cleanly) and what the programs wrote to standard error.
  const close = async () => {
    if (browser) await browser.close();
    const codes = [];
    for (const c of children.slice().reverse()) codes.unshift(await stop(c.child));
    rmSync(dir, { recursive: true, force: true });
    return { standinExit: codes[0], errors: children.map((c) => c.errors.text).join('\n') };
  };
  try {
    const standin = spawn(required('LARKWIRE_STANDIN'), ['--settings', settingsFile], {
      env, stdio: ['ignore', 'ignore', 'pipe'],
    });
    const entry = { child: standin, errors: { text: '' } };
    children.push(entry);
    const [, pageURL] = await lineMatching(standin, standin.stderr, /chat page at (\S+)$/, 20000, 'larkwire-standin');
    entry.errors = keepErrors(standin.stderr);
    const settings = Object.fromEntries(readFileSync(settingsFile, 'utf8').trim().split('\n')
      .map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]));

    const bot = spawn(required('LARKWIRE_PAGE_BOT'), [], {
      env: { ...env, LARKWIRE_API_URL: settings.LARKWIRE_API_URL, LARKWIRE_CA_FILE: settings.LARKWIRE_CA_FILE },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    children.push({ child: bot, errors: keepErrors(bot.stderr) });
    await lineMatching(bot, bot.stdout, /^polling as @/, 20000, 'chat_page_bot');
    bot.stdout.resume();

    browser = await chromium.launch({
      executablePath: chromiumPath(),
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
