// The chat page in a real Chromium, against larkwire-standin and the example bot.
// Run by ctest (label "browser"); each test starts its own stand-in, bot and browser.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { screenshot, start } from './harness.mjs';

const PHOTO = fileURLToPath(new URL('../../scenarios/tests/image.jpg', import.meta.url));
const DOCUMENT = fileURLToPath(new URL('../../scenarios/tests/audio.mp3', import.meta.url));
const WAIT = { timeout: 15000 };

function message(page, text) {
  return page.locator('#messages > li', { hasText: text }).last();
}

// The stand-in stopped cleanly, and neither program reported a fault of memory, threads or
// undefined behaviour (the sanitizer builds run these tests too).
function checkEnd(end) {
  assert.doesNotMatch(end.errors, /Sanitizer|runtime error:/, end.errors);
  assert.equal(end.standinExit, 0, end.errors);
}

async function open(t, run) {
  const s = await start();
  let end;
  try {
    await s.page.goto(s.pageURL);
    await s.page.locator('#live:not(.off)').waitFor(WAIT);  // the event stream is open
    await run(s);
    assert.deepEqual(s.problems, []);
  } finally {
    end = await s.close();
  }
  checkEnd(end);
}

async function say(page, text) {
  await page.fill('#text', text);
  await page.press('#text', 'Enter');
}

test('story', async (t) => {
  await open(t, async ({ page }) => {
    await say(page, '/start');
    // The command went in as the service marks it, and the bot's markup came back rendered.
    await message(page, '/start').locator('span.cmd', { hasText: '/start' }).waitFor(WAIT);
    const hello = message(page, 'Hello, Tester!');
    await hello.locator('strong', { hasText: 'Tester' }).waitFor(WAIT);
    await hello.locator('em', { hasText: 'chat page' }).waitFor(WAIT);
    const keyboard = page.locator('#reply-keyboard');
    await keyboard.locator('button', { hasText: 'Menu' }).waitFor(WAIT);

    // A reply button sends its text; the bot answers with inline buttons.
    await keyboard.locator('button', { hasText: 'Menu' }).click();
    const menu = message(page, 'Pick one:');
    await menu.locator('button', { hasText: 'Like' }).click();
    // The press is answered (a notice) and the message edited in place.
    await page.locator('#toast', { hasText: 'Liked!' }).waitFor(WAIT);
    const liked = message(page, 'You liked it, Tester.');
    await liked.locator('.meta', { hasText: 'edited' }).waitFor(WAIT);
    assert.equal(await page.locator('#messages > li', { hasText: 'Pick one:' }).count(), 0);
    await liked.locator('button', { hasText: 'Alert' }).click();
    await page.locator('#alert', { hasText: 'This is an alert' }).waitFor(WAIT);
    await page.click('#alert-ok');
    await page.locator('#alert').waitFor({ state: 'hidden', ...WAIT });

    // A photo from disk; the bot resolves it with getFile and sends an album of it.
    await page.fill('#caption', 'my photo');
    await page.setInputFiles('#photo-file', PHOTO);
    const album = page.locator('#messages > li.album-message', { hasText: 'Your photo' });
    await album.waitFor(WAIT);
    assert.equal(await album.locator('img.photo').count(), 2);
    await page.waitForFunction(() => {
      const images = [...document.querySelectorAll('#messages li.album-message img.photo')];
      return images.length === 2 && images.every((i) => i.complete && i.naturalWidth > 0);
    }, null, WAIT);
    // The bot's reaction to the photo shows under it.
    await message(page, 'my photo').locator('.reactions', { hasText: '👍' }).waitFor(WAIT);

    // A vote in the bot's poll is counted.
    await keyboard.locator('button', { hasText: 'Poll' }).click();
    const poll = page.locator('#messages .poll', { hasText: 'Tea or coffee?' });
    await poll.waitFor(WAIT);
    await poll.locator('button', { hasText: 'Tea' }).click();
    await poll.locator('button', { hasText: 'Tea' }).locator('.count', { hasText: /^1$/ }).waitFor(WAIT);
    await poll.locator('.muted', { hasText: '1 vote' }).waitFor(WAIT);

    // A location and a contact, as text.
    await keyboard.locator('button', { hasText: 'Where' }).click();
    await message(page, '📍 Location: 51.5007, -0.1246').waitFor(WAIT);
    await message(page, '👤 Contact: Front desk, +44 20 7946 0000').waitFor(WAIT);

    // A deletion shows as it happens: the bot deletes the message replied to with /forget.
    await message(page, '📍 Location').locator('button', { hasText: 'Reply' }).click();
    await say(page, '/forget');
    await page.locator('#messages > li', { hasText: '📍 Location' }).waitFor({ state: 'detached', ...WAIT });
    await page.locator('#messages > li', { hasText: '/forget' }).waitFor({ state: 'detached', ...WAIT });

    // A document from disk is stored; the bot reads its name and size.
    await page.setInputFiles('#document-file', DOCUMENT);
    await page.locator('#messages > li.mine', { hasText: 'audio.mp3' }).locator('a.file').waitFor(WAIT);
    await message(page, 'Got audio.mp3, 12225 bytes.').waitFor(WAIT);

    // A reply to a message, and a reaction to it.
    await message(page, 'You liked it').locator('button', { hasText: 'Reply' }).click();
    await say(page, 'that was nice');
    await message(page, 'You said: that was nice').locator('.quote', { hasText: 'that was nice' }).waitFor(WAIT);
    const mine = page.locator('#messages > li.mine', { hasText: 'that was nice' });
    await mine.locator('.quote', { hasText: 'You liked it' }).waitFor(WAIT);
    await mine.locator('button', { hasText: 'React' }).click();
    await mine.locator('button[title="react with 🎉"]').click();
    await mine.locator('.reactions', { hasText: '🎉' }).waitFor(WAIT);

    // The side panel lists the calls, newest first, filtered by method.
    await page.fill('#call-filter', 'sendMediaGroup');
    await page.locator('#calls > li', { hasText: 'sendMediaGroup' }).waitFor(WAIT);
    assert.equal(await page.locator('#calls > li').count(), 1);
    await page.fill('#call-filter', '');
    await page.locator('#calls > li', { hasText: 'getUpdates' }).first().waitFor(WAIT);

    // A fault queued in the side panel meets the bot's next answer, and the panel shows it.
    await page.fill('#fault-method', 'sendMessage');
    await page.selectOption('#fault-kind', 'status');
    await page.fill('#fault-status', '502');
    await page.click('#fault-form button[type=submit]');
    await page.locator('#fault-result', { hasText: 'queued' }).waitFor(WAIT);
    await say(page, 'are you there?');
    await page.locator('#calls > li', { hasText: 'sendMessage' }).locator('.status.bad', { hasText: '502' })
      .waitFor(WAIT);
    assert.equal(await page.locator('#messages > li', { hasText: 'You said: are you there?' }).count(), 0);

    // Hide the keyboard the way the bot removes it.
    await keyboard.locator('button', { hasText: 'Hide keyboard' }).click();
    await message(page, 'Keyboard hidden.').waitFor(WAIT);
    await keyboard.waitFor({ state: 'hidden', ...WAIT });
    // A one-time keyboard hides once one of its buttons was pressed.
    await say(page, '/size');
    await keyboard.locator('button', { hasText: 'M' }).click();
    await message(page, 'Size M it is.').waitFor(WAIT);
    await keyboard.waitFor({ state: 'hidden', ...WAIT });

    // The group: Ann joins and is greeted; the service message shows.
    await page.locator('#chat-list button', { hasText: 'Stand-in Group' }).click();
    await page.selectOption('#act-as', { label: 'Ann' });
    await page.locator('#join-leave', { hasText: 'Join the group' }).click();
    await message(page, 'Ann joined the group').waitFor(WAIT);
    await message(page, 'Welcome to the group, Ann!').waitFor(WAIT);
    await say(page, 'hi all');
    await message(page, 'You said: hi all').waitFor(WAIT);
    // The bot opens a forum topic; the page lists it and shows what was written in it.
    await say(page, '/topic Plans');
    await page.locator('#topic-list button', { hasText: '# Plans' }).click();
    await message(page, 'This is the topic Plans.').waitFor(WAIT);
    assert.equal(await page.locator('#messages > li', { hasText: 'hi all' }).count(), 0);
    await page.locator('#topic-list button', { hasText: '# General' }).click();
    await page.locator('#join-leave', { hasText: 'Leave the group' }).click();
    await message(page, 'Goodbye, Ann.').waitFor(WAIT);

    await page.locator('#chat-list button', { hasText: 'Tester' }).click();
    await message(page, 'Size M it is.').waitFor(WAIT);
    await page.locator('#toast').waitFor({ state: 'hidden', ...WAIT });
    const path = await screenshot(page, 'chat-page.png');
    t.diagnostic('screenshot: ' + path);
  });
});

test('texts stay text', async (t) => {
  await open(t, async ({ page }) => {
    const evil = '<img src=x onerror="window.__ran=1"><script>window.__ran=2</script><b>bold?</b>';
    await say(page, '/echo ' + evil);
    const echoed = page.locator('#messages > li.bot', { hasText: evil });
    await echoed.waitFor(WAIT);
    // The text is the bot's text, character for character, and so is its button's label.
    assert.equal(await echoed.locator('.body').first().textContent(), evil);
    assert.equal(await echoed.locator('.inline-keyboard button').first().textContent(), evil.slice(0, 60));
    // No element was made of it and nothing of it ran.
    const found = await page.evaluate(() => ({
      ran: window.__ran,
      images: document.querySelectorAll('#messages img:not(.photo)').length,
      scripts: document.querySelectorAll('#messages script, #calls script').length,
      bold: document.querySelectorAll('#messages b').length,
    }));
    assert.deepEqual(found, { ran: undefined, images: 0, scripts: 0, bold: 0 });
    // The side panel shows the call's parameters as text too.
    await page.locator('#calls td', { hasText: evil }).first().waitFor({ state: 'attached', ...WAIT });
    assert.equal(await page.evaluate(() => window.__ran), undefined);
  });
});

test('key', async (t) => {
  const s = await start();
  let end;
  try {
    const { context, baseURL, key } = s;
    const request = context.request;
    // Without the key, or with a wrong one, nothing of the page answers.
    for (const path of ['/page/', '/page', '/page/page.js', '/page/page.css', '/page/state', '/page/events',
      '/page/file?id=x']) {
      for (const suffix of ['', path.includes('?') ? '&key=wrong-key' : '?key=wrong-key']) {
        const res = await request.get(baseURL + path + suffix);
        assert.equal(res.status(), 403, path + suffix);
      }
    }
    // Actions take the key in a header only.
    const act = await request.post(`${baseURL}/page/act/send?key=${key}`, { data: { chat: 1, text: 'x' } });
    assert.equal(act.status(), 403);
    const wrong = await request.post(`${baseURL}/page/act/send`, {
      data: { chat: 1, text: 'x' }, headers: { 'X-Standin-Key': 'wrong-key-1' },
    });
    assert.equal(wrong.status(), 403);
    // With the key, the page comes with a policy that runs only its own scripts.
    const res = await request.get(`${baseURL}/page/?key=${key}`);
    assert.equal(res.status(), 200);
    assert.match(res.headers()['content-security-policy'], /script-src 'self';/);
    assert.match(res.headers()['content-security-policy'], /default-src 'none'/);
    // And its event stream opens in the browser.
    await s.page.goto(s.pageURL);
    await s.page.locator('#live:not(.off)').waitFor(WAIT);
    assert.deepEqual(s.problems, []);
  } finally {
    end = await s.close();
  }
  checkEnd(end);
});
