// The live channel: server-sent events from /api/events. The first event after every
// (re)connect is the whole state; after it come only the changes. While the connection is
// down a banner says so, and the channel connects again by itself.

import { getJson } from './api.js';
import { applyAlarms, applyLimits, applyState } from './alarmstore.js';

const kRetryMs = [1000, 2000, 5000, 10000];

export function connectLive(handlers) {
  const banner = document.getElementById('banner');
  let source = null;
  let attempt = 0;
  let clockOffset = 0; // server time minus this browser's

  function lost() {
    if (banner) banner.hidden = false;
    document.body.classList.add('offline');
  }

  function open() {
    source = new EventSource('/api/events');
    source.addEventListener('state', (event) => {
      const state = JSON.parse(event.data);
      attempt = 0;
      if (banner) banner.hidden = true;
      document.body.classList.remove('offline');
      if (typeof state.serverTime === 'number') clockOffset = state.serverTime - Date.now();
      applyState(state);
      handlers.state?.(state);
    });
    for (const topic of ['tanks', 'units', 'historian']) {
      source.addEventListener(topic, (event) => handlers[topic]?.(JSON.parse(event.data)));
    }
    // Every page keeps the alarms and limits for the banner; the pages that show them subscribe.
    source.addEventListener('alarms', (event) => applyAlarms(JSON.parse(event.data)));
    source.addEventListener('limits', (event) => applyLimits(JSON.parse(event.data)));
    source.onerror = () => {
      lost();
      if (source.readyState !== EventSource.CLOSED) return; // the browser tries again itself
      // Refused (a restart ended the session, say): ask whether the login still holds.
      source.close();
      const delay = kRetryMs[Math.min(attempt++, kRetryMs.length - 1)];
      setTimeout(() => getJson('/api/session').then(open, () => setTimeout(open, delay)), delay);
    };
  }

  open();
  return { now: () => Date.now() + clockOffset };
}
