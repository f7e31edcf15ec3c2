// The alarms and limits as the live channel gives them, for every page: the banner under the
// top bar (unacknowledged alarms, the highest priority, a sound while a high-priority one is
// unacknowledged, if the operator turned it on) and the pages' own views, which subscribe.

import { el, setText } from './dom.js';

export const alarms = new Map(); // key -> alarm
export const limits = new Map(); // tank ID text -> limits
const listeners = new Set();
const kRank = { High: 3, Medium: 2, Low: 1 };
const kSoundKey = 'lw.alarmSound';

export function subscribe(listener) {
  listeners.add(listener);
  listener();
  return () => listeners.delete(listener);
}

function changed() {
  updateBanner();
  for (const listener of listeners) listener();
}

export function unacknowledged(alarm) {
  return alarm.State === 'ActiveUnacknowledged' || alarm.State === 'ReturnedUnacknowledged';
}

// The unacknowledged alarms and the highest priority among them (shelved ones do not count).
export function summary() {
  let count = 0;
  let highest = null;
  for (const a of alarms.values()) {
    if (!unacknowledged(a)) continue;
    ++count;
    if (!highest || kRank[a.Priority] > kRank[highest]) highest = a.Priority;
  }
  return { count, highest };
}

// The highest priority of a tank's alarms that are active or unacknowledged; null when none.
export function tankPriority(id) {
  let highest = null;
  for (const a of alarms.values()) {
    if (String(a.Tank) !== String(id) || a.State === 'Shelved') continue;
    if (!highest || kRank[a.Priority] > kRank[highest]) highest = a.Priority;
  }
  return highest;
}

export function priorityRank(priority) {
  return kRank[priority] || 0;
}

function replace(map, items, keyOf) {
  map.clear();
  for (const item of items || []) map.set(keyOf(item), item);
}

const alarmKey = (a) => a.Key;
const limitKey = (l) => String(l.Tank);

export function applyState(state) {
  replace(alarms, state.alarms, alarmKey);
  replace(limits, state.limits, limitKey);
  changed();
}

export function applyAlarms(change) {
  for (const a of change.alarms || []) alarms.set(a.Key, a);
  for (const key of change.removed || []) alarms.delete(key);
  changed();
}

export function applyLimits(change) {
  for (const l of change.limits || []) limits.set(limitKey(l), l);
  for (const key of change.removed || []) limits.delete(key);
  changed();
}

// The banner: made on first use, right under the top bar.
let banner = null;
let bannerText = null;
let soundButton = null;
let audio = null;
let beepTimer = null;

function soundOn() {
  return localStorage.getItem(kSoundKey) === 'on';
}

function beep() {
  try {
    audio = audio || new AudioContext();
    const tone = audio.createOscillator();
    const gain = audio.createGain();
    tone.frequency.value = 880;
    gain.gain.value = 0.15;
    tone.connect(gain).connect(audio.destination);
    tone.start();
    tone.stop(audio.currentTime + 0.25);
  } catch (_) {
    // no sound on this browser: the banner still shows
  }
}

function updateSound(high) {
  const wanted = high && soundOn();
  if (wanted && !beepTimer) {
    beep();
    beepTimer = setInterval(beep, 2000);
  } else if (!wanted && beepTimer) {
    clearInterval(beepTimer);
    beepTimer = null;
  }
  if (soundButton) {
    soundButton.setAttribute('aria-pressed', String(soundOn()));
    setText(soundButton, soundOn() ? 'Sound on' : 'Sound off');
  }
}

function makeBanner() {
  const top = document.getElementById('topbar');
  if (!top) return null;
  bannerText = el('a', { href: '/alarms.html', class: 'alarm-banner-text' });
  soundButton = el('button', { type: 'button', class: 'alarm-sound', 'aria-pressed': 'false' });
  soundButton.addEventListener('click', () => {
    localStorage.setItem(kSoundKey, soundOn() ? 'off' : 'on');
    updateBanner();
  });
  banner = el('div', { id: 'alarm-banner', class: 'alarm-banner', role: 'status', hidden: true },
              bannerText, soundButton);
  top.after(banner);
  return banner;
}

function updateBanner() {
  if (!banner && !makeBanner()) return;
  const { count, highest } = summary();
  banner.hidden = count === 0;
  banner.dataset.priority = highest || '';
  setText(bannerText, count === 0 ? '' :
    `${count} unacknowledged alarm${count === 1 ? '' : 's'} – highest priority ${highest}`);
  updateSound(highest === 'High');
}
