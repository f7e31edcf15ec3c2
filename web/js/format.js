// How the pages write values: numbers as the collector holds them, date-times in the plant's
// own local time (the text the collector sent, not converted to the browser's zone), ages,
// batteries and alarms.

export function number(value) {
  if (value === undefined || value === null) return '';
  return Number.isInteger(value) ? String(value) : String(Number(value.toPrecision(15)));
}

// "2026-12-09T14:05:09+01:00" -> "2026-12-09 14:05:09"
export function localTime(iso) {
  return iso ? iso.slice(0, 19).replace('T', ' ') : '';
}

export function ageSeconds(iso, now) {
  if (!iso) return null;
  const t = Date.parse(iso);
  return Number.isNaN(t) ? null : Math.max(0, (now - t) / 1000);
}

// "45 s", "2 min 5 s", "3 h 20 min", "2 d 4 h"
export function ageText(seconds) {
  if (seconds === null) return '';
  const units = [[86400, 'd'], [3600, 'h'], [60, 'min'], [1, 's']];
  const whole = Math.floor(seconds);
  for (let i = 0; i + 1 < units.length; ++i) {
    const [size, name] = units[i];
    if (whole < size) continue;
    const [small, smallName] = units[i + 1];
    const rest = Math.floor((whole % size) / small);
    return `${Math.floor(whole / size)} ${name}` + (rest ? ` ${rest} ${smallName}` : '');
  }
  return `${whole} s`;
}

// A stored battery level: 0 "Poor", 1..50 "Fair", above 50 "Good"; empty "?".
export function battery(level) {
  if (level === undefined || level === null) return { word: '?', kind: 'unknown', fill: 0 };
  if (level === 0) return { word: 'Poor', kind: 'poor', fill: 0.2 };
  return level > 50 ? { word: 'Good', kind: 'good', fill: Math.min(level, 100) / 100 }
                    : { word: 'Fair', kind: 'fair', fill: level / 100 };
}

export function isoDate(date) {
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}
