// The stand-in's chat page. Every text from the bot or a user reaches the document as a
// text node (textContent), never as markup; the page follows the service through one
// event stream and fetches the state again when told that it changed.
'use strict';

const key = new URLSearchParams(location.search).get('key') || '';
const $ = (id) => document.getElementById(id);

const view = { chat: 0, thread: 0, from: 0, replyTo: 0, replyText: '' };
let state = null;
const pendingQueries = new Set();  // callback queries pressed here whose answer is not yet shown
const openCalls = new Set();       // calls whose details are open in the side panel
let openPalette = '';              // "chat:message" whose reaction palette is open
let stick = true;                  // the conversation follows new messages while scrolled to its end

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}

function fileURL(id) {
  return '/page/file?id=' + encodeURIComponent(id) + '&key=' + encodeURIComponent(key);
}

// Only web links become links; anything else (javascript:, data:, ...) stays text.
function safeURL(url) {
  try {
    const u = new URL(url);
    return u.protocol === 'http:' || u.protocol === 'https:' ? u.href : '';
  } catch (e) {
    return '';
  }
}

function showError(text) {
  const e = $('error');
  e.textContent = text;
  e.hidden = !text;
}

async function act(action, body, query) {
  const init = { method: 'POST', headers: { 'X-Standin-Key': key } };
  if (body instanceof Blob) {
    init.body = body;
    init.headers['Content-Type'] = 'application/octet-stream';
  } else {
    init.body = JSON.stringify(body || {});
    init.headers['Content-Type'] = 'application/json';
  }
  const res = await fetch('/page/act/' + action + (query ? '?' + query : ''), init);
  const answer = await res.json().catch(() => ({}));
  if (!res.ok) {
    showError(answer.error || res.status + ' ' + res.statusText);
    throw new Error(answer.error || res.statusText);
  }
  showError('');
  return answer;
}

// ---- the state, fetched when the event stream says it changed ----
let fetching = false;
let again = false;

async function refresh() {
  if (fetching) {
    again = true;
    return;
  }
  fetching = true;
  try {
    do {
      again = false;
      const res = await fetch('/page/state', { headers: { 'X-Standin-Key': key } });
      if (!res.ok) throw new Error(res.status + ' ' + res.statusText);
      state = await res.json();
      render();
    } while (again);
  } catch (e) {
    showError('cannot read the state: ' + e.message);
  } finally {
    fetching = false;
  }
}

function connect() {
  const live = $('live');
  const events = new EventSource('/page/events?key=' + encodeURIComponent(key));
  events.addEventListener('state', refresh);
  events.onopen = () => {
    live.textContent = 'live';
    live.classList.remove('off');
  };
  events.onerror = () => {
    live.textContent = 'reconnecting…';
    live.classList.add('off');
  };
}

// ---- texts with their entities ----
const entityTags = {
  bold: 'strong', italic: 'em', underline: 'u', strikethrough: 's', code: 'code', pre: 'pre',
  spoiler: 'span', text_link: 'a', url: 'a', blockquote: 'span', expandable_blockquote: 'span',
  bot_command: 'span', mention: 'span', hashtag: 'span', cashtag: 'span', text_mention: 'span',
};

function entityElement(entity, text) {
  const tag = entityTags[entity.type] || 'span';
  const e = document.createElement(tag);
  if (entity.type === 'spoiler') {
    e.className = 'spoiler';
    e.title = 'spoiler: click to show';
    e.addEventListener('click', () => e.classList.toggle('shown'));
  } else if (entity.type === 'blockquote' || entity.type === 'expandable_blockquote') {
    e.className = 'blockquote';
  } else if (['bot_command', 'mention', 'hashtag', 'cashtag', 'text_mention'].includes(entity.type)) {
    e.className = 'cmd';
  }
  if (tag === 'a') {
    const href = safeURL(entity.type === 'url' ? text : entity.url || '');
    if (href) {
      e.href = href;
      e.target = '_blank';
      e.rel = 'noopener noreferrer';
    }
  }
  return e;
}

// Splits the text at every entity's edges (offsets count UTF-16 units, as JavaScript's do)
// and wraps each piece in the elements of the entities that cover it.
function richText(text, entities) {
  const out = document.createDocumentFragment();
  const list = (entities || []).filter((x) => x.length > 0).slice()
    .sort((a, b) => a.offset - b.offset || b.length - a.length);
  const cuts = new Set([0, text.length]);
  for (const x of list) {
    cuts.add(Math.min(x.offset, text.length));
    cuts.add(Math.min(x.offset + x.length, text.length));
  }
  const points = [...cuts].sort((a, b) => a - b);
  for (let i = 0; i + 1 < points.length; i++) {
    const from = points[i];
    const to = points[i + 1];
    let node = document.createTextNode(text.slice(from, to));
    const covering = list.filter((x) => x.offset <= from && x.offset + x.length >= to);
    for (let j = covering.length - 1; j >= 0; j--) {
      const x = covering[j];
      const wrap = entityElement(x, text.slice(x.offset, x.offset + x.length));
      wrap.appendChild(node);
      node = wrap;
    }
    out.appendChild(node);
  }
  return out;
}

// ---- messages ----
function userName(user) {
  if (!user) return '';
  return [user.first_name, user.last_name].filter(Boolean).join(' ');
}

function serviceText(m) {
  if (m.new_chat_members) return m.new_chat_members.map(userName).join(', ') + ' joined the group';
  if (m.left_chat_member) return userName(m.left_chat_member) + ' left the group';
  if (m.new_chat_title) return 'The group is now called ' + m.new_chat_title;
  if (m.pinned_message) return 'A message was pinned';
  if (m.forum_topic_created) return 'Topic created: ' + m.forum_topic_created.name;
  return '';
}

function summary(m) {
  if (m.text) return m.text;
  if (m.caption) return m.caption;
  for (const k of ['photo', 'document', 'video', 'audio', 'voice', 'sticker', 'animation', 'poll', 'location', 'contact']) {
    if (m[k]) return '[' + k + ']';
  }
  return '[message]';
}

function renderMedia(m, box) {
  if (m.photo && m.photo.length) {
    const img = el('img', 'photo');
    img.src = fileURL(m.photo[m.photo.length - 1].file_id);
    img.alt = 'photo';
    img.addEventListener('load', followEnd);
    box.appendChild(img);
  }
  const files = { document: '📄', video: '🎬', animation: '🎞', audio: '🎵', voice: '🎤', video_note: '⏺', sticker: '🏷' };
  for (const [kind, icon] of Object.entries(files)) {
    const f = m[kind];
    if (!f) continue;
    const label = icon + ' ' + (f.file_name || f.title || kind) + (f.file_size ? ' (' + f.file_size + ' bytes)' : '');
    const a = el('a', 'file', label);
    a.href = fileURL(f.file_id);
    a.download = f.file_name || kind;
    box.appendChild(a);
  }
  if (m.venue) {
    box.appendChild(el('div', 'body', '📍 ' + m.venue.title + ', ' + m.venue.address));
  } else if (m.location) {
    box.appendChild(el('div', 'body', '📍 Location: ' + m.location.latitude + ', ' + m.location.longitude));
  }
  if (m.contact) {
    const c = m.contact;
    box.appendChild(el('div', 'body', '👤 Contact: ' + [c.first_name, c.last_name].filter(Boolean).join(' ') +
      ', ' + c.phone_number));
  }
  if (m.dice) box.appendChild(el('div', 'body', m.dice.emoji + ' ' + m.dice.value));
}

function renderPoll(chat, entry, box) {
  const m = entry.message;
  const p = m.poll;
  const poll = el('div', 'poll');
  poll.appendChild(el('div', 'question', p.question));
  const total = p.total_voter_count || 0;
  p.options.forEach((o, i) => {
    const b = el('button', 'option');
    b.type = 'button';
    const share = total ? Math.round((100 * o.voter_count) / total) : 0;
    const bar = el('span', 'bar');
    bar.style.width = share + '%';
    b.appendChild(bar);
    b.appendChild(el('span', 'label', o.text));
    b.appendChild(el('span', 'count', String(o.voter_count)));
    b.disabled = p.is_closed;
    b.addEventListener('click', () => act('vote', { chat, from: view.from, message_id: m.message_id, options: [i] }));
    poll.appendChild(b);
  });
  poll.appendChild(el('div', 'muted', total + (total === 1 ? ' vote' : ' votes') + (p.is_closed ? ' · closed' : '')));
  box.appendChild(poll);
}

function renderInlineKeyboard(chat, m, box) {
  const rows = m.reply_markup && m.reply_markup.inline_keyboard;
  if (!rows) return;
  const kb = el('div', 'inline-keyboard');
  for (const row of rows) {
    const r = el('div', 'row');
    for (const button of row) {
      const href = button.url ? safeURL(button.url) : '';
      if (href) {
        const a = el('a', '', button.text + ' ↗');
        a.href = href;
        a.target = '_blank';
        a.rel = 'noopener noreferrer';
        r.appendChild(a);
        continue;
      }
      const b = el('button', '', button.text);
      b.type = 'button';
      if (button.callback_data !== undefined) {
        b.addEventListener('click', async () => {
          const answer = await act('press', { chat, from: view.from, message_id: m.message_id, data: button.callback_data });
          pendingQueries.add(answer.query_id);
          showAnswers();
        });
      } else {
        b.disabled = true;
      }
      r.appendChild(b);
    }
    kb.appendChild(r);
  }
  box.appendChild(kb);
}

function renderReactions(entry, box) {
  const counts = new Map();
  for (const r of entry.bot_reactions || []) {
    if (r.emoji) counts.set(r.emoji, (counts.get(r.emoji) || 0) + 1);
  }
  for (const r of entry.user_reactions || []) counts.set(r.emoji, (counts.get(r.emoji) || 0) + 1);
  if (!counts.size) return;
  const line = el('div', 'reactions');
  for (const [emoji, n] of counts) line.appendChild(el('span', '', emoji + ' ' + n));
  box.appendChild(line);
}

function renderActions(chat, entry, box) {
  const m = entry.message;
  const bar = el('div', 'actions');
  const reply = el('button', '', '↩ Reply');
  reply.type = 'button';
  reply.addEventListener('click', () => {
    view.replyTo = m.message_id;
    view.replyText = summary(m);
    renderReplying();
    $('text').focus();
  });
  bar.appendChild(reply);
  const id = chat + ':' + m.message_id;
  const react = el('button', '', '☺ React');
  react.type = 'button';
  react.addEventListener('click', () => {
    openPalette = openPalette === id ? '' : id;
    render();
  });
  bar.appendChild(react);
  box.appendChild(bar);
  if (openPalette === id) {
    const palette = el('div', 'actions palette');
    const mine = (entry.user_reactions || []).find((r) => r.user === view.from);
    for (const emoji of ['👍', '❤', '🔥', '🎉', '😢']) {
      const b = el('button', '', emoji);
      b.type = 'button';
      b.title = 'react with ' + emoji;
      b.addEventListener('click', () => {
        openPalette = '';
        act('react', { chat, from: view.from, message_id: m.message_id, emoji: mine && mine.emoji === emoji ? '' : emoji });
      });
      palette.appendChild(b);
    }
    box.appendChild(palette);
  }
}

function renderMessage(chat, entries) {
  const first = entries[0];
  const m = first.message;
  const service = serviceText(m);
  const li = el('li', 'msg' + (first.from_bot ? ' bot' : ' mine') + (service ? ' service' : ''));
  li.dataset.id = String(m.message_id);
  if (service) {
    li.textContent = service;
    return li;
  }
  li.appendChild(el('div', 'who', first.from_bot ? state.bot.first_name : userName(m.from)));
  if (m.reply_to_message) li.appendChild(el('div', 'quote', summary(m.reply_to_message)));
  if (entries.length > 1) {
    li.classList.add('album-message');
    const album = el('div', 'album');
    for (const e of entries) renderMedia(e.message, album);
    li.appendChild(album);
  } else {
    renderMedia(m, li);
  }
  for (const e of entries) {
    const x = e.message;
    if (x.text !== undefined) li.appendChild(el('div', 'body')).appendChild(richText(x.text, x.entities));
    if (x.caption !== undefined) li.appendChild(el('div', 'body caption')).appendChild(richText(x.caption, x.caption_entities));
  }
  if (m.poll) renderPoll(chat, first, li);
  renderInlineKeyboard(chat, m, li);
  renderReactions(first, li);
  const time = new Date((m.edit_date || m.date) * 1000).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
  li.appendChild(el('div', 'meta', (first.edited ? 'edited · ' : '') + time));
  renderActions(chat, first, li);
  return li;
}

function currentChat() {
  return state && state.chats.find((c) => c.id === view.chat);
}

function followEnd() {
  const list = $('messages');
  if (stick) list.scrollTop = list.scrollHeight;
}

function renderMessages() {
  const chat = currentChat();
  const list = $('messages');
  list.replaceChildren();
  if (!chat) return;
  const shown = chat.messages.filter((e) => chat.type === 'private' || (e.message.message_thread_id || 0) === view.thread);
  // An album is the run of messages that share its media group.
  for (let i = 0; i < shown.length;) {
    const group = shown[i].message.media_group_id;
    let j = i + 1;
    while (group && j < shown.length && shown[j].message.media_group_id === group) j++;
    list.appendChild(renderMessage(chat.id, shown.slice(i, j)));
    i = j;
  }
  if (list.dataset.chat !== String(chat.id)) stick = true;
  list.dataset.chat = String(chat.id);
  followEnd();
}

function keyboardText(button) {
  return typeof button === 'string' ? button : button.text;
}

function renderReplyKeyboard() {
  const chat = currentChat();
  const box = $('reply-keyboard');
  box.replaceChildren();
  const markup = chat && chat.keyboard;
  box.hidden = !markup || !markup.keyboard;
  if (box.hidden) return;
  for (const row of markup.keyboard) {
    const r = el('div', 'row');
    for (const button of row) {
      const b = el('button', '', keyboardText(button));
      b.type = 'button';
      b.addEventListener('click', () => sendText(keyboardText(button), true));
      r.appendChild(b);
    }
    box.appendChild(r);
  }
}

function renderReplying() {
  $('replying').hidden = !view.replyTo;
  $('replying-text').textContent = view.replyText;
}

// ---- chats, people, the side panel ----
function renderChats() {
  const list = $('chat-list');
  list.replaceChildren();
  for (const chat of state.chats) {
    const li = el('li');
    const b = el('button', chat.id === view.chat ? 'current' : '', chat.title);
    b.type = 'button';
    b.addEventListener('click', () => {
      view.chat = chat.id;
      view.thread = 0;
      view.replyTo = 0;
      render();
    });
    li.appendChild(b);
    list.appendChild(li);
  }
  const chat = currentChat();
  $('chat-title').textContent = chat ? chat.title : '';
  const group = chat && chat.type !== 'private';
  $('topics').hidden = !group;
  const topics = $('topic-list');
  topics.replaceChildren();
  if (group) {
    for (const t of [{ id: 0, name: 'General' }, ...chat.topics]) {
      const li = el('li');
      const b = el('button', t.id === view.thread ? 'current' : '', '# ' + t.name);
      b.type = 'button';
      b.addEventListener('click', () => {
        view.thread = t.id;
        render();
      });
      li.appendChild(b);
      topics.appendChild(li);
    }
  }
}

function renderPeople() {
  const chat = currentChat();
  const select = $('act-as');
  const people = chat && chat.type === 'private' ? state.users.filter((u) => u.id === chat.id) : state.users;
  if (!people.some((u) => u.id === view.from)) view.from = people.length ? people[0].id : 0;
  select.replaceChildren();
  for (const u of people) {
    const o = el('option', '', u.first_name);
    o.value = String(u.id);
    o.selected = u.id === view.from;
    select.appendChild(o);
  }
  const me = state.users.find((u) => u.id === view.from);
  const inGroup = chat && chat.type !== 'private';
  const joined = me && !['left', 'kicked'].includes(me.group_status);
  $('member-status').textContent = inGroup && me ? 'in the group: ' + me.group_status : '';
  const button = $('join-leave');
  button.hidden = !inGroup || !me || me.group_status === 'creator' || me.group_status === 'kicked';
  button.textContent = joined ? 'Leave the group' : 'Join the group';
  button.dataset.join = joined ? '' : '1';
}

function renderCalls() {
  const filter = $('call-filter').value.trim().toLowerCase();
  const list = $('calls');
  list.replaceChildren();
  for (const c of state.calls) {
    if (filter && !c.method.toLowerCase().includes(filter)) continue;
    const li = el('li');
    const d = el('details');
    d.open = openCalls.has(c.seq);
    d.addEventListener('toggle', () => (d.open ? openCalls.add(c.seq) : openCalls.delete(c.seq)));
    const s = el('summary', '', c.method);
    const faulted = c.answer.startsWith('fault: ');
    s.appendChild(el('span', 'status' + (c.status === 200 && !faulted ? '' : ' bad'),
      (faulted ? 'fault ' : '') + (c.status || '')));
    d.appendChild(s);
    const table = el('table');
    for (const [name, value] of c.params) {
      const tr = el('tr');
      tr.appendChild(el('td', '', name));
      tr.appendChild(el('td', '', value));
      table.appendChild(tr);
    }
    for (const f of c.files) {
      const tr = el('tr');
      tr.appendChild(el('td', '', f.field));
      tr.appendChild(el('td', '', 'file ' + f.file_name + ' (' + f.content_type + ', ' + f.size + ' bytes)'));
      table.appendChild(tr);
    }
    d.appendChild(table);
    d.appendChild(el('pre', '', c.answer));
    li.appendChild(d);
    list.appendChild(li);
  }
}

function renderWebhook() {
  const h = state.webhook;
  const dl = $('webhook');
  dl.replaceChildren();
  const rows = h.set
    ? [['URL', h.url], ['Connections', h.max_connections], ['Certificate', h.has_certificate ? 'uploaded' : 'none'],
      ['Secret token', h.has_secret_token ? 'set' : 'none'], ['Last error', h.last_error_message || 'none']]
    : [['State', 'no webhook: the bot polls with getUpdates']];
  rows.push(['Pending updates', h.pending_update_count]);
  for (const [name, value] of rows) {
    dl.appendChild(el('dt', '', name));
    dl.appendChild(el('dd', '', value));
  }
}

// Shows the bot's answer to a press made here: a short notice, or an alert to dismiss.
function showAnswers() {
  if (!state) return;
  for (const a of state.answers) {
    if (!pendingQueries.has(a.query_id)) continue;
    pendingQueries.delete(a.query_id);
    const text = a.text || (a.url ? 'Open: ' + a.url : '');
    if (!text) continue;
    if (a.show_alert) {
      $('alert-text').textContent = text;
      $('alert').hidden = false;
      $('alert-ok').focus();
    } else {
      const t = $('toast');
      t.textContent = text;
      t.hidden = false;
      clearTimeout(showAnswers.timer);
      showAnswers.timer = setTimeout(() => (t.hidden = true), 4000);
    }
  }
}

function render() {
  if (!state) return;
  if (!view.chat) view.chat = state.chats[0].id;
  $('bot-name').textContent = state.bot.first_name + ' (@' + state.bot.username + ')';
  renderChats();
  renderPeople();
  renderMessages();
  renderReplyKeyboard();
  renderReplying();
  renderCalls();
  renderWebhook();
  showAnswers();
}

// ---- acting ----
async function sendText(text, viaKeyboard) {
  if (!text) return;
  const body = { chat: view.chat, from: view.from, text, reply_to: view.replyTo, thread: view.thread };
  if (viaKeyboard) body.via_keyboard = true;
  await act('send', body);
  view.replyTo = 0;
  renderReplying();
}

async function sendFile(input, kind) {
  const file = input.files && input.files[0];
  input.value = '';
  if (!file) return;
  const q = new URLSearchParams({
    chat: view.chat, from: view.from, kind, name: file.name, caption: $('caption').value,
    reply_to: view.replyTo, thread: view.thread,
  });
  await act('upload', file, q.toString());
  $('caption').value = '';
  view.replyTo = 0;
  renderReplying();
}

function wire() {
  $('composer').addEventListener('submit', (e) => {
    e.preventDefault();
    const input = $('text');
    const text = input.value;
    sendText(text, false).then(() => (input.value = ''), () => {});
  });
  $('photo-file').addEventListener('change', (e) => sendFile(e.target, 'photo').catch(() => {}));
  $('document-file').addEventListener('change', (e) => sendFile(e.target, 'document').catch(() => {}));
  $('reply-cancel').addEventListener('click', () => {
    view.replyTo = 0;
    renderReplying();
  });
  $('act-as').addEventListener('change', (e) => {
    view.from = Number(e.target.value);
    render();
  });
  $('join-leave').addEventListener('click', (e) => {
    act('member', { from: view.from, join: e.target.dataset.join === '1' }).catch(() => {});
  });
  $('messages').addEventListener('scroll', (e) => {
    const list = e.target;
    stick = list.scrollHeight - list.scrollTop - list.clientHeight < 40;
  });
  $('call-filter').addEventListener('input', () => state && renderCalls());
  $('alert-ok').addEventListener('click', () => ($('alert').hidden = true));
  $('panel-toggle').addEventListener('click', () => $('panel').classList.toggle('closed'));
  $('fault-form').addEventListener('submit', (e) => {
    e.preventDefault();
    act('fault', {
      method: $('fault-method').value.trim(), kind: $('fault-kind').value, status: Number($('fault-status').value),
      delay_ms: Number($('fault-delay').value), count: Number($('fault-count').value),
    }).then(() => ($('fault-result').textContent = 'queued'), () => ($('fault-result').textContent = ''));
  });
  $('fault-clear').addEventListener('click', () => {
    act('clear-faults').then(() => ($('fault-result').textContent = 'cleared'), () => {});
  });
}

wire();
connect();
