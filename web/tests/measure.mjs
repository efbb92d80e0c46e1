// Benchmarks of the page in Debian's Chromium, and its screenshots: not a test.
//   node web/tests/measure.mjs PAGE SCREENSHOT_FOLDER
// Prints the time from opening the file to the first answer (the page's own
// performance.now at its first answer, from navigation start), the time one
// key costs in the page (core calls and the DOM update, performance.now over
// many keys) without and with a PS-X EXE open, and the page's size.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const [pagePath, shots] = process.argv.slice(2);
const url = pathToFileURL(pagePath).href;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const browser = await chromium.launch({
  executablePath: process.env.TOLLIVAN_CHROMIUM || "/usr/bin/chromium",
  args: [...(process.getuid() === 0 ? ["--no-sandbox"] : []), "--disable-gpu", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});

// Open to first answer, each time in a new page (the file from disk, the wasm unpacked and compiled).
const context = await browser.newContext();
const opens = [];
for (let i = 0; i < 15; i++) {
  const page = await context.newPage();
  await page.goto(url + "#addr=80012345");
  await page.waitForSelector("body[data-ready=true]");
  opens.push(await page.evaluate(() => window.tollivanTiming.firstAnswer));
  await page.close();
}

// A PS-X EXE of 1.5 MiB of code (words of a fixed pseudo-random sequence with
// lui/addiu pairs among them), so that refs has something to scan per key.
function bigExe() {
  const code = 0x180000;
  const file = Buffer.alloc(0x800 + code);
  file.write("PS-X EXE", 0, "latin1");
  file.writeUInt32LE(0x80010000, 0x10);
  file.writeUInt32LE(0x80010000, 0x18);
  file.writeUInt32LE(code, 0x1c);
  file.writeUInt32LE(0x801ffff0, 0x30);
  file.write("Sony Computer Entertainment Inc. for North America area", 0x4c, "latin1");
  let seed = 12345;
  // Every lui is a candidate for the typed 8001xxxx addresses: the worst case of a scan.
  for (let at = 0; at < code; at += 8) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    file.writeUInt32LE(0x3c028001, 0x800 + at);                                   // lui v0, 0x8001
    file.writeUInt32LE((0x24420000 | (seed >>> 16)) >>> 0, 0x800 + at + 4);       // addiu v0, v0, lo
  }
  return file;
}

async function keys(page, count) {
  await page.evaluate(() => Object.assign(window.tollivanTiming, { keys: 0, coreMs: 0, maxMs: 0, exeCalls: 0, exeMs: 0, exeMaxMs: 0 }));
  const values = ["80012345", "801fff00", "a0011000", "2ee00000"];
  let typed = 0;
  while (typed < count) {
    for (const value of values) {
      await page.fill("#value", "");
      await page.type("#value", value);
      typed += value.length + 1;
    }
  }
  await page.waitForTimeout(200);
  return page.evaluate(() => {
    const t = window.tollivanTiming;
    return [t.coreMs / t.keys, t.maxMs, t.exeCalls ? t.exeMs / t.exeCalls : 0, t.exeMaxMs, t.exeCalls, t.keys];
  });
}

const page = await context.newPage();
await page.goto(url);
await page.waitForSelector("body[data-ready=true]");
const plainKey = await keys(page, 1000);
const exe = bigExe();
const transfer = await page.evaluateHandle((data) => {
  const transfer = new DataTransfer();
  transfer.items.add(new File([new Uint8Array(data)], "BIG.EXE"));
  return transfer;
}, [...exe]);
await page.dispatchEvent("#drop", "drop", { dataTransfer: transfer });
await page.waitForFunction(() => document.getElementById("exe-name").textContent === "BIG.EXE");
const exeKey = await keys(page, 300);
// What the last key showed, so that the figure is known to include a scan.
await page.fill("#value", "80011000");
await page.waitForFunction(() => document.getElementById("exe-report").dataset.shownFor === "80011000");
const shownWith = await page.evaluate(() => [document.querySelectorAll("#exe-refs li").length,
                                             document.querySelectorAll("#exe-decode li").length]);
await page.close();

// Screenshots in both schemes, with a small PS-X EXE open.
const small = Buffer.alloc(0x1000);
small.write("PS-X EXE", 0, "latin1");
for (const [offset, value] of [[0x10, 0x80010000], [0x18, 0x80010000], [0x1c, 0x800], [0x28, 0x80018000],
                               [0x2c, 0x10000], [0x30, 0x801ffff0]]) small.writeUInt32LE(value >>> 0, offset);
small.write("Sony Computer Entertainment Inc. for Europe area", 0x4c, "latin1");
for (const [at, word] of [[0, 0x3c028002], [4, 0x24428000], [8, 0x0c006000], [12, 0]]) small.writeUInt32LE(word >>> 0, 0x800 + at);
for (const scheme of ["light", "dark"]) {
  const shot = await browser.newContext({ colorScheme: scheme, viewport: { width: 1000, height: 900 } });
  const view = await shot.newPage();
  await view.goto(url + "#addr=80018000&offset=-10");
  await view.waitForSelector("body[data-ready=true]");
  const handle = await view.evaluateHandle((data) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], "MAIN.EXE"));
    return transfer;
  }, [...small]);
  await view.dispatchEvent("#drop", "drop", { dataTransfer: handle });
  await view.waitForFunction(() => document.getElementById("exe-name").textContent === "MAIN.EXE");
  await view.fill("#value", "80018000");
  const path = join(shots, `page-${scheme}.png`);
  await view.screenshot({ path, fullPage: true });
  // 128 colours keep the file small; the page has fewer.
  if (existsSync("/usr/bin/convert")) execFileSync("convert", [path, "+dither", "-colors", "128", "PNG8:" + path]);
  await shot.close();
}
await browser.close();

const html = readFileSync(pagePath, "utf8");
const packed = /const tollivanWasm = "([^"]*)"/.exec(html)[1];
console.log(`page file: ${statSync(pagePath).size} bytes (WebAssembly packed in it: ${packed.length} bytes of base64)`);
console.log(`open to first answer: median ${median(opens).toFixed(1)} ms, min ${Math.min(...opens).toFixed(1)}, max ${Math.max(...opens).toFixed(1)} (${opens.length} opens)`);
console.log(`one key, core calls and DOM update: mean ${plainKey[0].toFixed(3)} ms, worst ${plainKey[1].toFixed(3)} ms`);
console.log(`the same with a 1.5 MiB PS-X EXE open: mean ${exeKey[0].toFixed(3)} ms, worst ${exeKey[1].toFixed(3)} ms; ` +
            `then refs and decode after it: mean ${exeKey[2].toFixed(3)} ms, worst ${exeKey[3].toFixed(3)} ms ` +
            `(${exeKey[4]} runs for ${exeKey[5]} keys; at 80011000 it showed ${shownWith[0]} places and ${shownWith[1]} words)`);
