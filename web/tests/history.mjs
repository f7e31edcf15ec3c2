// History files as the collector writes them, for tests and screenshots: a day of a tank with
// a row every `86400 / rows` seconds, names with the C locale's month abbreviations.

const kMonths = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const kHeader = 'DateTime\tStatus\tLevel\tVolume\tTemperature\tInput1\tInput2\tLevelBelow\tVolumeBelow\tLevelAbove\tVolumeAbove\r\n';
const pad = (n, w = 2) => String(n).padStart(w, '0');

export function historyFileName(id, date) {
  return `${date.getFullYear()}${kMonths[date.getMonth()]}${pad(date.getDate())}-${id}.txt`;
}

export function historyDay(id, date, rows) {
  const lines = [kHeader];
  for (let i = 0; i < rows; ++i) {
    const s = Math.floor((i * 86400) / rows);
    const time = `${pad(date.getMonth() + 1)}/${pad(date.getDate())}/${date.getFullYear()} ` +
                 `${pad(Math.floor(s / 3600))}:${pad(Math.floor(s / 60) % 60)}:${pad(s % 60)}`;
    const level = (800 + 60 * Math.sin(i / rows * 6.283) + (i % 7)).toFixed(1);
    const volume = (Number(level) * 30).toFixed(0);
    const temp = Math.round(15 + 5 * Math.sin(i / rows * 3.14));
    lines.push(`${time}\t0\t${level}\t${volume}\t${temp}\t${100 + (i % 50)}\t0\r\n`);
  }
  return { [historyFileName(id, date)]: lines.join('') };
}
