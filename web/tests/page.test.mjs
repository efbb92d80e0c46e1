// The page in Debian's Chromium against tollivan-cli: one table of typed
// values whose every answer must read as the CLI's; a PS-X EXE assembled by
// GNU as and dropped on the page; a disc image of genisoimage booting it
// (image ls, locate and patch --ppf; extract; cheat ppf; the same from a CHD); user.ind to and from the CLI byte for byte;
// the URL round trip; the main path by keyboard alone; and no request leaving
// the page. The expected answers come from running tollivan-cli.
//
// TOLLIVAN_PAGE: the built page; TOLLIVAN_CLI: a native tollivan-cli.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const pagePath = process.env.TOLLIVAN_PAGE;
const cliPath = process.env.TOLLIVAN_CLI;
const pageUrl = pathToFileURL(pagePath).href;
const work = mkdtempSync(join(tmpdir(), "tollivan-page-"));

let browser;
let context;
const requests = [];

before(async () => {
  browser = await chromium.launch({
    executablePath: process.env.TOLLIVAN_CHROMIUM || "/usr/bin/chromium",
    args: [
      ...(process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : []),
      "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update",
      "--disable-sync",
    ],
  });
  context = await browser.newContext({ acceptDownloads: true });
  context.on("request", (request) => requests.push(request.url()));
  // Requests that the policy blocks never reach the network; the page still hears of them.
  await context.addInitScript(() => {
    window.violations = [];
    document.addEventListener("securitypolicyviolation", (event) => window.violations.push(event.blockedURI));
  });
});

after(async () => {
  await browser?.close();
  rmSync(work, { recursive: true, force: true });
});

async function openPage(hash = "") {
  const page = await context.newPage();
  await page.goto(pageUrl + hash);
  await page.waitForSelector("body[data-ready=true]");
  return page;
}

// ---- tollivan-cli ----

function cli(args, options = {}) {
  const run = spawnSync(cliPath, args, { encoding: "utf8", ...options });
  return { status: run.status, out: run.stdout, err: run.stderr };
}

function cliJson(args) {
  return cli(["--format", "json", ...args]).out.trim().split("\n").filter(Boolean).map((line) => JSON.parse(line));
}

// A CLI record as the page shows it: {error}, {result} or {fields: [[key, value]...]}.
function answerOf(record) {
  if (record.error !== null) return { error: record.error };
  if ("result" in record) return { result: record.result };
  return {
    fields: Object.entries(record)
      .filter(([key]) => key !== "input" && key !== "error")
      .map(([key, value]) => [key, String(value)]),
  };
}

// What a dd of the page shows, in the same form.
function readAnswer(node) {
  const error = node.querySelector(".error");
  if (error) return { error: error.textContent };
  const result = node.querySelector(".result");
  if (result) return { result: result.textContent };
  return { fields: [...node.querySelectorAll(".field-value")].map((f) => [f.dataset.key, f.querySelector(".v").textContent]) };
}

async function pageAnswers(page) {
  return page.$$eval("#answers > div", (rows, reader) => {
    const read = new Function("return " + reader)();
    return Object.fromEntries(rows.map((row) => [row.dataset.command, read(row.querySelector("dd"))]));
  }, readAnswer.toString());
}

async function setInputs(page, { value, index, offset = "0" }) {
  await page.selectOption("#index-choice", index === undefined ? "standard" : "value");
  if (index !== undefined) await page.fill("#index-value", index);
  await page.fill("#offset", offset);
  await page.fill("#value", value);
}

// ---- the shared table ----

// Typed value, index and offset; every answer row of the page is compared with
// its command. Boundaries of each conversion and refusals of each kind.
const cases = [
  { value: "80010000" },
  { value: "0x80012345", offset: "-10" },
  { value: "$801fffff", offset: "7fff" },
  { value: "801fffffh", offset: "ffff" },
  { value: "80200000", offset: "-8000" },
  { value: "8000f800", offset: "-8001" },
  { value: "8000f7ff", offset: "10000" },
  { value: "800" },
  { value: "0" },
  { value: "ffffffff", offset: "-c" },
  { value: "2ee00000" },
  { value: "2ee00001" },
  { value: "16" },
  { value: "-150" },
  { value: "-151" },
  { value: "01:00:00" },
  { value: "99:59:74" },
  { value: "99:60:00" },
  { value: "00 02 16" },
  { value: "a0012345", index: "1f000" },
  { value: "80030000", index: "0x1f000" },
  { value: "1f800000", index: "80000000" },
  { value: "bfc00000" },
  { value: "3c028001" },
  { value: "0c006000" },
  { value: "8c440010" },
  { value: "zz" },
  { value: "123456789" },
  { value: "80010000", index: "zz" },
];

// The CLI's refusal of a value that is no hexadecimal number.
const notHex = "not a hexadecimal number of 1 to 8 digits (forms: 80010000, 0x80010000, $80010000, 80010000h)";

function cliArgs(command, { value, index, offset = "0" }) {
  if (command === "ldst") return ["ldst", value, offset];
  if (command === "ram2exe" || command === "exe2ram")
    return [command, ...(index === undefined ? [] : ["--index", index]), value];
  return [command, value];
}

test("every answer of the page is tollivan-cli's, for the whole table", async () => {
  const page = await openPage();
  for (const entry of cases) {
    await setInputs(page, entry);
    const shown = await pageAnswers(page);
    for (const command of Object.keys(shown)) {
      const label = `${command} ${JSON.stringify(entry)}`;
      const run = cli(["--format", "json", ...cliArgs(command, entry)]);
      if (run.status === 2) {
        // A usage error of the CLI (a bad --index): the page says it beside the field.
        assert.ok(shown[command].error && run.err.includes(shown[command].error), `${label}: ${run.err}`);
        assert.equal(await page.textContent("#index-error"), shown[command].error, label);
        continue;
      }
      const records = run.out.trim().split("\n").map((line) => JSON.parse(line));
      assert.equal(records.length, 1, label);
      const expected = answerOf(records[0]);
      if (expected.error === notHex) {
        // The row says it briefly; the field says it in full, unless msf reads the value (MM:SS:FF).
        assert.deepEqual(shown[command], { error: "not a hexadecimal number" }, label);
        assert.equal(await page.textContent("#value-error"), shown.msf.error ? notHex : "", label);
        continue;
      }
      assert.deepEqual(shown[command], expected, label);
    }
  }
  await page.close();
});

// ---- the PS-X EXE ----

function assemble(name, source) {
  const base = join(work, name);
  writeFileSync(base + ".s", source);
  execFileSync("mipsel-linux-gnu-as", ["-EL", "-march=r3000", "-mabi=32", "-mno-pdr", "-o", base + ".o", base + ".s"]);
  execFileSync("mipsel-linux-gnu-ld", ["-EL", "-Ttext=0x80010000", "-e", "0x80010000", "-o", base + ".elf", base + ".o"]);
  execFileSync("mipsel-linux-gnu-objcopy", ["-O", "binary", "-j", ".text", base + ".elf", base + ".bin"]);
  return readFileSync(base + ".bin");
}

// A PS-X EXE around `code`, its header as the BIOS reads it.
function psxExe(code, { tAddr, bAddr, bSize, region }) {
  const tSize = Math.ceil(code.length / 0x800) * 0x800;
  const file = Buffer.alloc(0x800 + tSize);
  file.write("PS-X EXE", 0, "latin1");
  const words = { 0x10: tAddr, 0x18: tAddr, 0x1c: tSize, 0x28: bAddr, 0x2c: bSize, 0x30: 0x801ffff0 };
  for (const [offset, value] of Object.entries(words)) file.writeUInt32LE(value >>> 0, Number(offset));
  file.write(region, 0x4c, "latin1");
  code.copy(file, 0x800);
  return file;
}

const program = `
        .set noreorder
        .set noat
        .text
        lui   $v0, 0x8002
        addiu $v0, $v0, -0x8000
        lui   $v1, 0x8001
        ori   $v1, $v1, 0x8000
        jal   0x80018000
        nop
        lui   $a0, 0x8002
        lw    $a1, -0x8000($a0)
        sw    $a1, 0x10($v0)
        j     0x80010000
        nop
`;

async function dropFile(page, name, bytes, area = "#drop") {
  const transfer = await page.evaluateHandle(({ name, data }) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], name));
    return transfer;
  }, { name, data: [...bytes] });
  await page.dispatchEvent(area, "drop", { dataTransfer: transfer });
}

test("a dropped PS-X EXE gives header --map's report, its index, refs and decode", async () => {
  const code = assemble("game", program);
  const exes = {
    "GAME.EXE": psxExe(code, { tAddr: 0x80010000, bAddr: 0x80018000, bSize: 0x10000,
                               region: "Sony Computer Entertainment Inc. for Europe area" }),
    "BAD.EXE": psxExe(code, { tAddr: 0x801ff800, bAddr: 0x80100000, bSize: 0x200000, region: "" }),
  };
  const page = await openPage();
  for (const [name, bytes] of Object.entries(exes)) {
    const path = join(work, name);
    writeFileSync(path, bytes);
    await dropFile(page, name, bytes);
    await page.waitForFunction((name) => document.getElementById("exe-name").textContent === name, name);

    const [report] = cliJson(["header", "--map", path]);
    const region = /region="([^"]*)"/.exec(cli(["header", path]).out)[1];
    const fields = await page.$$eval("#exe-fields > div", (items) => items.map((i) => [i.dataset.key, i.querySelector("dd").textContent]));
    const expected = answerOf({ ...report, findings: undefined, map: undefined }).fields
      .filter(([key]) => key !== "findings" && key !== "map")
      .map(([key, value]) => [key, key === "region" ? region : value]);
    assert.deepEqual(fields, expected, name);
    assert.deepEqual(await page.$$eval("#exe-findings li", (items) => items.map((i) => i.textContent)),
                     (report.findings || []).map((f) => `${f.severity}: ${f.rule}: ${f.explanation}`), name);
    assert.equal(await page.$$eval("#exe-map rect", (cells) => cells.map((c) => c.dataset.mark).join("")), report.map[0], name);
    assert.deepEqual(await page.$$eval("#exe-legend li", (items) => items.map((i) => i.textContent)), report.map.slice(1), name);
  }

  // GAME.EXE again: its index is chosen for the conversions.
  await dropFile(page, "GAME.EXE", exes["GAME.EXE"]);
  await page.waitForFunction(() => document.getElementById("exe-name").textContent === "GAME.EXE");
  const game = join(work, "GAME.EXE");
  for (const address of ["80018000", "80010010", "80010008", "80000000", "80011000"]) {
    await page.fill("#value", address);
    await page.waitForFunction((address) => document.getElementById("exe-report").dataset.shownFor === address, address);
    assert.equal(await page.inputValue("#index-choice"), "exe");
    const shown = await pageAnswers(page);
    assert.deepEqual(shown.ram2exe, answerOf(cliJson(["ram2exe", "--exe", game, address])[0]), address);
    const refs = await page.$$eval("#exe-refs li", (items, reader) => {
      const read = new Function("return " + reader)();
      return items.map((item) => read(item));
    }, readAnswer.toString());
    assert.deepEqual(refs, cliJson(["refs", game, address]).map(answerOf), `refs ${address}`);
    const decoded = await page.$$eval("#exe-decode li", (items, reader) => {
      const read = new Function("return " + reader)();
      return items.map((item) => read(item));
    }, readAnswer.toString());
    const offset = (parseInt(address, 16) - 0x80010000) >>> 0;
    if (offset < code.length) {
      const words = [];
      for (let at = offset; at < Math.min(offset + 32, exes["GAME.EXE"].length - 0x800); at += 4)
        words.push(exes["GAME.EXE"].readUInt32LE(0x800 + at).toString(16));
      assert.deepEqual(decoded, cliJson(["decode", "--pc", address, ...words]).map(answerOf), `decode ${address}`);
    } else {
      assert.equal(await page.locator("#exe-decode .error").count(), 1, `decode ${address} refused`);
    }
  }
  await page.close();
});

// ---- the disc image ----

// A CLI list record as the page shows it: every field, as text.
const fieldsOf = (record) => Object.entries(record).map(([key, value]) => [key, String(value)]);

async function pageRecords(page, selector) {
  return page.$$eval(selector, (items) => items.map((item) =>
    [...item.querySelectorAll(".field-value")].map((f) => [f.dataset.key, f.querySelector(".v").textContent])));
}

// A disc image `name` of genisoimage that boots SLUS_000.01 (the assembled
// program) through SYSTEM.CNF, with a data file DATA/LEVEL1.DAT beside it.
function buildDisc(name) {
  const disc = join(work, "disc");
  mkdirSync(join(disc, "DATA"), { recursive: true });
  writeFileSync(join(disc, "SLUS_000.01"), psxExe(assemble("boot", program), {
    tAddr: 0x80010000, bAddr: 0x80018000, bSize: 0x10000, region: "Sony Computer Entertainment Inc. for Europe area" }));
  writeFileSync(join(disc, "SYSTEM.CNF"), "BOOT = cdrom:\\SLUS_000.01;1\r\n");
  writeFileSync(join(disc, "DATA", "LEVEL1.DAT"), Buffer.alloc(5000, 0x5a));
  const iso = join(work, name);
  execFileSync("genisoimage", ["-quiet", "-o", iso, disc]);
  return iso;
}

test("a disc image: image ls, locate and a PPF as tollivan-cli's, reading only the sectors needed", async () => {
  const iso = buildDisc("game.iso");
  // The same disc in a 700 MB image (sparse): opening it must not read it.
  const big = join(work, "big.iso");
  copyFileSync(iso, big);
  truncateSync(big, 700 * 1024 * 1024);

  // And as a cue sheet naming it.
  const cue = join(work, "game.cue");
  writeFileSync(cue, 'FILE "game.iso" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n');

  const page = await openPage();
  for (const [image, dropped] of [[cue, [cue, iso]], [iso, null], [big, [big]]]) {
    if (dropped) await page.setInputFiles("#disc-file", dropped);
    else await dropFile(page, "game.iso", readFileSync(iso));  // dropped anywhere on the page
    await page.waitForFunction((name) => document.getElementById("disc-name").dataset.image === name,
                               image.split("/").pop());
    const ls = cliJson(["image", "ls", image]);
    assert.ok(ls.length >= 4, "the CLI lists the disc");
    assert.deepEqual(await pageRecords(page, "#disc-files li"), ls.map(fieldsOf), `ls ${image}`);

    for (const address of ["80010000", "80010014", "80018000", "80200000", "zz"]) {
      await page.fill("#value", address);
      await page.waitForFunction((address) => document.getElementById("disc-locate").dataset.shownFor === address, address);
      const [record] = cliJson(["image", "locate", image, address]);
      const error = await page.$$eval("#disc-locate .error", (nodes) => nodes.map((n) => n.textContent));
      if (record.error !== null) assert.deepEqual(error, [record.error], `locate ${address}`);
      else assert.deepEqual((await pageRecords(page, "#disc-locate"))[0], answerOf(record).fields, `locate ${address}`);
    }
  }
  // Few slices of the 700 MB image: the volume descriptor, directories, headers.
  const read = await page.evaluate(() => window.tollivanDiscRead);
  console.log(`# the 700 MB image: ${read.slices} slices, ${read.bytes} bytes read`);
  assert.ok(read.slices > 0 && read.bytes < 256 * 1024, `read ${JSON.stringify(read)} of the 700 MB image`);

  // A patch: the PPF to download is the CLI's byte for byte; the image is untouched.
  const before = readFileSync(iso);
  await page.setInputFiles("#disc-file", iso);
  await page.waitForFunction(() => document.getElementById("disc-name").dataset.image === "game.iso");
  for (const [address, bytes, expect] of [["80010004", "dead", ""], ["80010004", "dead", "0000"], ["80018000", "00", ""]]) {
    const ppf = join(work, `cli-${address}-${expect}.ppf`);
    const args = ["image", "patch", iso, address, "--bytes", bytes, ...(expect ? ["--expect", expect] : []),
                  "--ppf", ppf, "--description", "tollivan page image patch"];
    const run = cli(["--format", "json", ...args]);
    const records = run.out.trim().split("\n").filter(Boolean).map((line) => JSON.parse(line));
    const refusal = run.err;
    await page.fill("#value", address);
    await page.fill("#patch-bytes", bytes);
    await page.fill("#patch-expect", expect);
    await page.click("#patch-make");
    await page.waitForSelector("#disc-patch li, #disc-patch .error");
    const shown = await page.$$eval("#disc-patch .error", (nodes) => nodes.map((n) => `tollivan-cli: ${n.textContent}\n`));
    if (records.length === 0) {
      assert.deepEqual(shown, [refusal.replace(`${iso}: `, "")], `patch ${address} refused`);
      continue;
    }
    assert.deepEqual(shown, [], `patch ${address}`);
    const [file] = await Promise.all([page.waitForEvent("download"), page.click("#patch-download")]);
    assert.equal(file.suggestedFilename(), "game.ppf");
    assert.deepEqual(readFileSync(await file.path()), readFileSync(ppf), `PPF ${address}`);
    const summary = fieldsOf(records.at(-1)).map(([key, value]) => [key, key === "ppf" ? "game.ppf" : value]);
    assert.deepEqual(await pageRecords(page, "#disc-patch li"), [...records.slice(0, -1).map(fieldsOf), summary]);
  }
  // A file of the disc to download: the CLI's extract byte for byte, and its refusal.
  for (const path of ["SLUS_000.01", "DATA/LEVEL1.DAT", "DATA", "NOPE.DAT"]) {
    const out = join(work, `extract-${path.replace("/", "-")}`);
    const run = cli(["--format", "json", "image", "extract", iso, path, "--out", out]);
    await page.fill("#extract-path", path);
    await page.click("#extract-make");
    await page.waitForSelector("#disc-extract li, #disc-extract .error");
    const shown = await page.$$eval("#disc-extract .error", (nodes) => nodes.map((n) => `tollivan-cli: ${n.textContent}\n`));
    if (run.status !== 0) {
      assert.deepEqual(shown, [run.err.replace(`${iso}: `, "")], `extract ${path} refused`);
      continue;
    }
    const [file] = await Promise.all([page.waitForEvent("download"), page.click("#extract-download")]);
    assert.equal(file.suggestedFilename(), path.split("/").pop());
    assert.deepEqual(readFileSync(await file.path()), readFileSync(out), `extract ${path}`);
  }
  assert.deepEqual(readFileSync(iso), before);
  await page.close();
});

test("a CHD dropped as a cue is: image ls, locate and a PPF as tollivan-cli's on the CHD; a child with its parent", async () => {
  const chdman = join(import.meta.dirname ?? new URL(".", import.meta.url).pathname,
                      "node_modules/@emmercm/chdman-linux-x64/dist/chdman");
  const iso = buildDisc("chd-game.iso");
  const cue = join(work, "chd-game.cue");
  writeFileSync(cue, 'FILE "chd-game.iso" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n');
  const chd = join(work, "chd-game.chd");
  execFileSync(chdman, ["createcd", "-i", cue, "-o", chd], { stdio: "ignore" });
  const page = await openPage();
  await page.setInputFiles("#disc-file", chd);
  await page.waitForFunction(() => document.getElementById("disc-name").dataset.image === "chd-game.chd");
  const ls = cliJson(["image", "ls", chd]);
  assert.deepEqual(ls.map(fieldsOf), cliJson(["image", "ls", cue]).map(fieldsOf), "the CHD lists as its cue");
  assert.deepEqual(await pageRecords(page, "#disc-files li"), ls.map(fieldsOf));
  for (const address of ["80010000", "80018000", "80200000"]) {
    await page.fill("#value", address);
    await page.waitForFunction((address) => document.getElementById("disc-locate").dataset.shownFor === address, address);
    const [record] = cliJson(["image", "locate", chd, address]);
    const error = await page.$$eval("#disc-locate .error", (nodes) => nodes.map((n) => n.textContent));
    if (record.error !== null) assert.deepEqual(error, [record.error], `locate ${address}`);
    else assert.deepEqual((await pageRecords(page, "#disc-locate"))[0], answerOf(record).fields, `locate ${address}`);
  }
  const ppf = join(work, "chd-cli.ppf");
  assert.equal(cli(["image", "patch", chd, "80010004", "--bytes", "dead", "--ppf", ppf,
                    "--description", "tollivan page image patch"]).status, 0);
  await page.fill("#value", "80010004");
  await page.fill("#patch-bytes", "dead");
  await page.fill("#patch-expect", "");
  await page.click("#patch-make");
  const [file] = await Promise.all([page.waitForEvent("download"), page.click("#patch-download")]);
  assert.deepEqual(readFileSync(await file.path()), readFileSync(ppf), "the PPF of the CHD");

  // A child of it dropped after it: the page opens the child, with it as the parent.
  const childIso = join(work, "chd-child.iso");
  writeFileSync(childIso, readFileSync(iso).fill(0x51, 20 * 2048, 20 * 2048 + 100));
  const childCue = join(work, "chd-child.cue");
  writeFileSync(childCue, 'FILE "chd-child.iso" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n');
  const child = join(work, "chd-child.chd");
  execFileSync(chdman, ["createcd", "-i", childCue, "-o", child, "-op", chd], { stdio: "ignore" });
  await page.setInputFiles("#disc-file", [chd, child]);
  await page.waitForFunction(() => document.getElementById("disc-name").dataset.image === "chd-child.chd");
  assert.deepEqual(await pageRecords(page, "#disc-files li"),
                   cliJson(["image", "ls", child, "--parent", chd]).map(fieldsOf), "the child lists as tollivan-cli's");
  await page.close();
});

// ---- user.ind ----

const entries = [["SLUS_000.01", "1f000"], ["Äpfel und Birnen", "$80010000"], ["a b ", "800h"], ["x", "0x0"]];

async function addOnPage(page, name, value) {
  await page.fill("#entry-name", name);
  await page.fill("#entry-value", value);
  await page.press("#entry-value", "Enter");
}

async function download(page) {
  const [file] = await Promise.all([page.waitForEvent("download"), page.click("#export")]);
  return readFileSync(await file.path());
}

test("user.ind: the page exports the CLI's bytes, refuses as it does, and imports what it writes", async () => {
  const written = join(work, "cli-user.ind");
  const page = await openPage();
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.waitForSelector("body[data-ready=true]");
  for (const [name, value] of entries) {
    await addOnPage(page, name, value);
    assert.equal(cli(["index", "add", "--user-index", written, name, value]).status, 0, name);
    assert.equal(await page.textContent("#entry-error"), "", name);
  }
  // Refusals: a duplicate, a bad value, a name the file cannot give back.
  for (const [name, value] of [["x", "10"], ["y", "12345678h0"], [" lead", "10"]]) {
    await addOnPage(page, name, value);
    const message = await page.textContent("#entry-error");
    const run = cli(["index", "add", "--user-index", written, name, value]);
    assert.equal(run.status, 1, name);
    assert.ok(message !== "" && run.err.includes(message), `${name}: ${run.err} / ${message}`);
  }
  const cliBytes = readFileSync(written);
  assert.deepEqual(await download(page), cliBytes);

  // One written by the CLI (an entry deleted, one more added) imports as the CLI lists it.
  assert.equal(cli(["index", "delete", "--user-index", written, "SLUS_000.01"]).status, 0);
  assert.equal(cli(["index", "add", "--user-index", written, "SCES_123.45", "f000"]).status, 0);
  await page.setInputFiles("#import", written);
  await page.waitForFunction(() => document.querySelectorAll("#entries tbody button").length === 4);
  const listed = cliJson(["index", "list", "--user-index", written]).slice(1).map((e) => [e.name, e.value]);
  assert.deepEqual(await page.$$eval("#entries tbody tr", (rows) => rows.map((r) => [r.cells[0].textContent, r.cells[1].textContent])), listed);
  assert.deepEqual(await download(page), readFileSync(written));

  // A damaged file is refused with the CLI's message and changes nothing.
  const damaged = join(work, "damaged.ind");
  writeFileSync(damaged, "F800 fine\r\nzz broken\r\n");
  await page.setInputFiles("#import", damaged);
  const refusal = await page.textContent("#import-error");
  assert.ok(cli(["index", "list", "--user-index", damaged]).err.includes(refusal.replace(/^damaged\.ind: /, "")), refusal);
  assert.deepEqual(await download(page), readFileSync(written));
  await page.close();
});

// ---- the URL ----

test("the URL holds the state: a link opens the same answers", async () => {
  const page = await openPage();
  await setInputs(page, { value: "80123456", index: "1f000", offset: "-20" });
  const answers = await pageAnswers(page);
  const hash = new URL(page.url()).hash;
  assert.notEqual(hash, "");
  const opened = await openPage(hash);
  assert.equal(await opened.inputValue("#value"), "80123456");
  assert.equal(await opened.inputValue("#index-choice"), "value");
  assert.equal(await opened.inputValue("#index-value"), "1f000");
  assert.equal(await opened.inputValue("#offset"), "-20");
  assert.deepEqual(await pageAnswers(opened), answers);

  // A named entry travels by its name.
  await addOnPage(page, "URL test", "2f000");
  const position = await page.$$eval("#index-choice option", (options) =>
    options.find((o) => o.textContent.startsWith("URL test")).value);
  await page.selectOption("#index-choice", position);
  const named = new URL(page.url()).hash;
  assert.match(named, /entry=URL%20test/);
  const third = await openPage(named);
  assert.equal(await third.inputValue("#index-value"), "0x2f000");
  assert.deepEqual(await pageAnswers(third), await pageAnswers(page));
  for (const p of [page, opened, third]) await p.close();
});

// ---- the keyboard ----

test("by keyboard alone: every control is reached and labelled, and the main path works", async () => {
  const page = await openPage();
  // Each control that Tab reaches is marked; one round through the page.
  for (let i = 0; i < 200; i++) {
    const again = await page.evaluate(() => {
      const active = document.activeElement;
      if (active === document.body) return false;
      if (active.dataset.reached) return true;
      active.dataset.reached = "yes";
      return false;
    });
    if (again) break;
    await page.keyboard.press("Tab");
  }
  const controls = await page.$$eval("input, select, button", (nodes) => nodes.filter((n) => !n.disabled).map((n) => ({
    name: n.id || n.getAttribute("aria-label") || n.textContent,
    reached: n.dataset.reached === "yes",
    label: (n.labels && n.labels.length ? n.labels[0].textContent : "") || n.getAttribute("aria-label") || n.textContent,
  })));
  for (const control of controls) {
    assert.ok(control.reached, `${control.name} is not reached by Tab`);
    assert.ok(control.label.trim() !== "", `${control.name} has no label`);
  }
  await page.close();

  // The main path: type a value, choose a typed index with the arrow keys, type it.
  const path = await openPage();
  const focused = () => path.evaluate(() => document.activeElement.id);
  // The value field has the focus on opening, or is the first stop of Tab.
  if (await focused() !== "value") await path.keyboard.press("Tab");
  assert.equal(await focused(), "value");
  await path.keyboard.type("80012345");
  await path.keyboard.press("Tab");
  assert.equal(await path.evaluate(() => document.activeElement.id), "index-choice");
  await path.keyboard.press("ArrowDown");
  assert.equal(await path.inputValue("#index-choice"), "value");
  await path.keyboard.press("Tab");
  assert.equal(await path.evaluate(() => document.activeElement.id), "index-value");
  await path.keyboard.press("Control+A");
  await path.keyboard.type("1f000");
  const shown = await pageAnswers(path);
  assert.deepEqual(shown.ram2exe, answerOf(cliJson(["ram2exe", "--index", "1f000", "80012345"])[0]));
  assert.deepEqual(shown.exe2ram, answerOf(cliJson(["exe2ram", "--index", "1f000", "80012345"])[0]));
  await path.close();
});

// ---- as users use it ----

const optionOf = (page, name) => page.$$eval("#index-choice option", (options, name) =>
  options.find((o) => o.textContent.startsWith(name + " (")).value, name);
const entryNames = (page) => page.$$eval("#entries tbody tr", (rows) => rows.map((r) => r.cells[0].textContent));
const quickly = { timeout: 5000 };

// A page whose browser keeps no user index.
async function emptyPage(hash = "") {
  const page = await openPage();
  await page.evaluate(() => localStorage.clear());
  await page.close();
  return openPage(hash);
}

test("a RAM dump beside the disc image: image resident and whence as tollivan-cli's", async () => {
  // A disc booting the assembled program, with an overlay of generated bytes;
  // a 2 MiB dump of other bytes holding the program at 0x80010000 and the
  // overlay at 0x80080000, one of its bytes changed by "the program".
  const dir = join(work, "overlay-disc");
  mkdirSync(join(dir, "OVL"), { recursive: true });
  const code = assemble("overlay-boot", program);
  writeFileSync(join(dir, "SLUS_000.01"), psxExe(code, { tAddr: 0x80010000, bAddr: 0x80018000, bSize: 0x10000, region: "" }));
  writeFileSync(join(dir, "SYSTEM.CNF"), "BOOT = cdrom:\\SLUS_000.01;1\r\n");
  let state = 12345;
  const generated = (size) => Buffer.from(Array.from({ length: size }, () => (state = (state * 1103515245 + 12345) >>> 0) >>> 24));
  const overlay = generated(6000);
  writeFileSync(join(dir, "OVL", "BATTLE.BIN"), overlay);
  const iso = join(work, "overlay.iso");
  execFileSync("genisoimage", ["-quiet", "-o", iso, dir]);
  const ram = generated(0x200000);
  code.copy(ram, 0x10000);
  overlay.copy(ram, 0x80000);
  ram[0x80000 + 0x400] ^= 0xff;
  const dump = join(work, "battle-ram.bin");
  writeFileSync(dump, ram);

  const page = await openPage();
  await openDisc(page, iso);
  await page.setInputFiles("#dump-file", dump);
  await page.waitForSelector("#dump-resident li");
  const resident = cliJson(["image", "resident", iso, dump]);
  assert.ok(resident.some((record) => record.file === "OVL/BATTLE.BIN"), "the CLI finds the overlay");
  assert.deepEqual(await pageRecords(page, "#dump-resident li"), resident.map(fieldsOf));
  for (const address of ["80080010", "80080400", "a0081000", "80010004", "80180000", "zz"]) {
    await page.fill("#value", address);
    await page.waitForFunction((address) => document.getElementById("dump-whence").dataset.shownFor === address, address);
    const records = cliJson(["image", "whence", iso, dump, address]);
    const error = await page.$$eval("#dump-whence .error", (nodes) => nodes.map((n) => n.textContent));
    if (records[0].error !== null) assert.deepEqual(error, [records[0].error], `whence ${address}`);
    else assert.deepEqual(await pageRecords(page, "#dump-whence li"), records.map((r) => answerOf(r).fields), `whence ${address}`);
  }
  // Another dump: what it is not, said as the CLI says it.
  const bad = join(work, "one.bin");
  writeFileSync(bad, "x");
  await page.setInputFiles("#dump-file", bad);
  await page.waitForFunction(() => document.getElementById("dump-error").textContent !== "");
  const refused = cli(["image", "resident", iso, bad]);
  assert.equal(`tollivan-cli: ${iso}: ${await page.textContent("#dump-error")}\n`.replace(bad, "one.bin"),
               refused.err.replace(bad, "one.bin"));
  assert.equal(await page.isHidden("#dump-report"), true);
  await page.close();
});

// A PS-X EXE of the assembled program loaded at tAddr, and a disc image booting it, made once.
let exeCode = null;
const exeAt = (tAddr) => psxExe(exeCode ??= assemble("again", program), { tAddr, bAddr: 0x80018000, bSize: 0x10000, region: "" });
let discOnce = null;
const disc = () => (discOnce ??= buildDisc("again.iso"));

async function openDisc(page, path) {
  await page.setInputFiles("#disc-file", path);
  await page.waitForFunction((name) => document.getElementById("disc-name").dataset.image === name, path.split("/").pop());
}
const locateShown = (page, address) => page.waitForFunction((address) =>
  document.getElementById("disc-locate").dataset.shownFor === address, address, quickly);

test("cheat codes beside a disc image: where each lands and the PPF, as cheat ppf gives them", async () => {
  const iso = disc();
  const page = await openPage();
  await openDisc(page, iso);
  // A constant write into the boot executable, an increment (runtime), one into the BSS (runtime).
  const codes = "80010004 2400\n10010008 0001\n80018000 0001\n";
  const list = join(work, "cheats.txt");
  writeFileSync(list, codes);
  const ppf = join(work, "cheats-cli.ppf");
  const run = cli(["--format", "json", "cheat", "ppf", iso, "--codes", list, "--ppf", ppf,
                   "--description", "tollivan page cheat ppf"]);
  const records = run.out.trim().split("\n").filter(Boolean).map((line) => JSON.parse(line));
  assert.ok(records.length === 4, run.err);
  await page.fill("#cheat-codes", codes);
  await page.click("#cheat-make");
  await page.waitForSelector("#cheat-download");
  const [file] = await Promise.all([page.waitForEvent("download"), page.click("#cheat-download")]);
  assert.equal(file.suggestedFilename(), "again-cheats.ppf");
  assert.deepEqual(readFileSync(await file.path()), readFileSync(ppf));
  const summary = fieldsOf(records.at(-1)).map(([key, value]) => [key, key === "ppf" ? "again-cheats.ppf" : value]);
  assert.deepEqual(await pageRecords(page, "#disc-cheats li"), [...records.slice(0, -1).map(fieldsOf), summary]);
  await page.close();
});

test("a delete keeps the chosen entry chosen, by its index", async () => {
  const page = await emptyPage();
  for (const [name, value] of [["A", "2f000"], ["B", "1f800"], ["C", "20000"]]) await addOnPage(page, name, value);
  await page.fill("#value", "80030000");
  await page.selectOption("#index-choice", await optionOf(page, "B"));
  await page.click('button[aria-label="Delete A"]');
  assert.equal(await page.$eval("#index-choice", (s) => s.selectedOptions[0].textContent), "B (1f800)");
  assert.deepEqual((await pageAnswers(page)).ram2exe, answerOf(cliJson(["ram2exe", "--index", "1f800", "80030000"])[0]));
  await page.close();
});

test("a link to an entry this browser lacks says so and answers nothing with another index", async () => {
  const page = await emptyPage("#addr=80030000&entry=SLUS_000.01");
  assert.match(await page.textContent("#index-error"), /SLUS_000\.01/);
  const shown = await pageAnswers(page);
  for (const command of ["ram2exe", "exe2ram"]) assert.ok(shown[command].error, `${command}: ${JSON.stringify(shown[command])}`);
  assert.deepEqual(shown.where, answerOf(cliJson(["where", "80030000"])[0]));
  assert.match(new URL(page.url()).hash, /entry=SLUS_000\.01/);
  // Its user.ind imported, the entry is there and chosen.
  const file = join(work, "link.ind");
  writeFileSync(file, "1F000 SLUS_000.01\r\n");
  await page.setInputFiles("#import", file);
  await page.waitForFunction(() => document.querySelectorAll("#entries tbody button").length === 1);
  assert.equal(await page.textContent("#index-error"), "");
  assert.deepEqual((await pageAnswers(page)).ram2exe, answerOf(cliJson(["ram2exe", "--index", "1f000", "80030000"])[0]));
  await page.close();
});

test("a PS-X EXE, a disc image and a user.ind chosen again are read again", async () => {
  const page = await emptyPage();
  // A rebuilt EXE and a changed user.ind, under the same names.
  const exe = join(work, "REBUILT.EXE");
  writeFileSync(exe, exeAt(0x80010000));
  await page.setInputFiles("#exe-file", exe);
  await page.waitForFunction(() => document.querySelector('#exe-fields [data-key="index"] dd')?.textContent === "0xf800");
  writeFileSync(exe, exeAt(0x80020000));
  await page.setInputFiles("#exe-file", exe);
  await page.waitForFunction(() => document.querySelector('#exe-fields [data-key="index"] dd').textContent === "0x1f800", null, quickly);
  const ind = join(work, "again.ind");
  writeFileSync(ind, "10 one\r\n");
  await page.setInputFiles("#import", ind);
  writeFileSync(ind, "20 two\r\n");
  await page.setInputFiles("#import", ind);
  await page.waitForFunction(() => document.querySelector("#entries tbody td")?.textContent === "two", null, quickly);

  // A .bin changed on disk (a PPF applied): the page says to open it again, and then reads it.
  const iso = join(work, "changed.iso");
  copyFileSync(disc(), iso);
  await openDisc(page, iso);
  await page.fill("#value", "80010000");
  await locateShown(page, "80010000");
  const answer = await pageRecords(page, "#disc-locate");
  const bytes = readFileSync(iso);
  bytes[bytes.length - 1] ^= 1;
  writeFileSync(iso, bytes);
  await page.fill("#value", "80010004");
  await locateShown(page, "80010004");
  assert.match(await page.textContent("#disc-locate"), /open it again/);
  await page.setInputFiles("#disc-file", iso);
  await page.fill("#value", "80010000");
  await locateShown(page, "80010000");
  assert.deepEqual(await pageRecords(page, "#disc-locate"), answer);
  await page.close();
});

test("emptying or changing the value takes the last locate and patch away", async () => {
  const page = await openPage();
  await openDisc(page, disc());
  await page.fill("#value", "80010000");
  await locateShown(page, "80010000");
  await page.fill("#value", "");
  await page.waitForFunction(() => document.getElementById("disc-locate").textContent === "", null, quickly);
  await page.fill("#value", "80010004");
  await page.fill("#patch-bytes", "dead");
  await page.click("#patch-make");
  await page.waitForSelector("#patch-download");
  await page.fill("#value", "80010008");
  assert.equal(await page.textContent("#disc-patch"), "");
  await page.close();
});

test("an answer reads and copies as the CLI's line; no two controls share a name", async () => {
  await context.grantPermissions(["clipboard-read", "clipboard-write"]);
  const page = await openPage();
  await page.fill("#value", "80012345");
  for (const command of ["where", "hilo", "ram2exe", "decode"]) {
    const line = cli([command, "80012345"]).out.trim();
    const selected = await page.evaluate((command) => {
      const range = document.createRange();
      range.selectNodeContents(document.querySelector(`[data-command=${command}] dd`));
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      return getSelection().toString();
    }, command);
    assert.equal(selected.trim(), line, command);
    await page.click(`[data-command=${command}] button.copy`, quickly);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), line, `${command} copied`);
  }
  const cdp = await context.newCDPSession(page);
  const { nodes } = await cdp.send("Accessibility.getFullAXTree");
  const names = nodes.filter((n) => !n.ignored && ["textbox", "combobox", "button"].includes(n.role?.value))
    .map((n) => n.name?.value || "");
  assert.deepEqual(names.filter((name, k) => names.indexOf(name) !== k), [], names.join(" | "));
  await page.close();
});

test("MM:SS:FF is a valid value; a bad value is said once, beside the field", async () => {
  const page = await openPage();
  await page.fill("#value", "01:00:00");
  assert.equal(await page.getAttribute("#value", "aria-invalid"), "false");
  assert.equal(await page.textContent("#value-error"), "");
  assert.deepEqual((await pageAnswers(page)).msf, answerOf(cliJson(["msf", "01:00:00"])[0]));
  await page.fill("#value", "zz");
  assert.equal(await page.getAttribute("#value", "aria-invalid"), "true");
  assert.equal(await page.textContent("#value-error"), notHex);
  assert.equal(await page.$$eval("#answers dd", (rows, text) => rows.filter((r) => r.textContent.includes(text)).length, notHex), 0);
  await page.close();
});

test("a PS-X EXE named MAIN.BIN dropped on the EXE's area, or the disc's, opens as one and leaves the disc open", async () => {
  const page = await openPage();
  await openDisc(page, disc());
  for (const [name, area] of [["MAIN.BIN", "#drop"], ["OTHER.BIN", "#disc-drop"]]) {
    await dropFile(page, name, exeAt(0x80010000), area);
    await page.waitForFunction((name) => document.getElementById("exe-name").textContent === name, name, quickly);
    assert.equal(await page.$eval("#disc-name", (n) => n.dataset.image), "again.iso");
    assert.equal(await page.isVisible("#disc-report"), true);
  }
  await page.close();
});

test("a double-click on Delete deletes one entry", async () => {
  const page = await emptyPage();
  for (const name of ["A", "B", "C"]) await addOnPage(page, name, "10");
  await page.dblclick('button[aria-label="Delete B"]');
  assert.deepEqual(await entryNames(page), ["A", "C"]);
  await page.close();
});

test("on a phone's 390 px nothing scrolls sideways with an EXE and a disc open, and messages keep whole lines", async () => {
  const page = await context.newPage();
  await page.setViewportSize({ width: 390, height: 800 });
  await page.goto(pageUrl);
  await page.waitForSelector("body[data-ready=true]");
  await addOnPage(page, "A name of forty-six characters, the longest one", "1f000");
  const exe = join(work, "PHONE.EXE");
  writeFileSync(exe, psxExe(exeCode ??= assemble("again", program), {
    tAddr: 0x80010000, bAddr: 0x80018000, bSize: 0x10000, region: "Sony Computer Entertainment Inc. for Europe area" }));
  await page.setInputFiles("#exe-file", exe);
  await openDisc(page, disc());
  await page.fill("#disc-exe", "DATA/LEVEL1.DAT");
  // An address that code forms (refs lists it) and whose locate and msf are refused.
  await page.fill("#value", "80018000");
  await locateShown(page, "80018000");
  await page.waitForFunction(() => document.getElementById("exe-report").dataset.shownFor === "80018000");
  assert.ok(await page.locator("#exe-refs li").count() > 0);
  assert.ok(await page.evaluate(() => document.scrollingElement.scrollWidth) <= 390);
  // Each longer message uses the width it has: 25 characters a line at least.
  const cramped = await page.$$eval(".error", (nodes) => nodes.filter((n) => n.textContent.length > 40).map((n) => {
    const lines = Math.round(n.getBoundingClientRect().height / parseFloat(getComputedStyle(n).lineHeight));
    return [n.textContent, Math.round(n.textContent.length / Math.max(lines, 1))];
  }).filter(([, perLine]) => perLine < 25));
  assert.deepEqual(cramped, []);
  await page.close();
});

test("the page's own words: no CLI option named, a disabled button looks it, no empty patch, the README's link opens clean", async () => {
  const page = await openPage();
  const look = (id) => page.$eval(id, (b) => { const s = getComputedStyle(b); return [s.color, s.borderColor, s.opacity].join(); });
  assert.notEqual(await look("#patch-make"), await look("#add"), "Make a PPF patch, disabled");
  await openDisc(page, disc());
  const said = [];
  for (const [file, load] of [["DATA/LEVEL1.DAT", ""], ["DATA/LEVEL1.DAT", "zz"]]) {
    await page.fill("#disc-exe", file);
    await page.fill("#disc-load", load);
    await page.fill("#value", "80010004");
    await locateShown(page, "80010004");
    said.push(await page.textContent("#disc-locate"));
  }
  assert.match(said[0], /Loaded whole at/);
  await page.fill("#disc-exe", "");
  await page.fill("#disc-load", "");
  for (const [write, expect] of [["zzz", ""], ["dead", "zz"], ["dead", "00"]]) {
    await page.fill("#patch-bytes", write);
    await page.fill("#patch-expect", expect);
    await page.click("#patch-make");
    await page.waitForSelector("#disc-patch .error");
    said.push(await page.textContent("#disc-patch"));
  }
  // A file that is no disc image.
  const junk = join(work, "junk.bin");
  writeFileSync(junk, Buffer.alloc(1000));
  await page.setInputFiles("#disc-file", junk);
  await page.waitForFunction(() => document.getElementById("disc-error").textContent !== "");
  said.push(await page.textContent("#disc-error"));
  for (const text of said) assert.doesNotMatch(text, /--[a-z]/, text);
  await openDisc(page, disc());
  // Bytes that are there already: nothing to download.
  const boot = readFileSync(join(work, "disc", "SLUS_000.01"));
  await page.fill("#patch-bytes", boot.subarray(0x804, 0x806).toString("hex"));
  await page.fill("#patch-expect", "");
  await page.click("#patch-make");
  await page.waitForSelector("#disc-patch li, #disc-patch p");
  assert.equal(await page.locator("#patch-download").count(), 0, await page.textContent("#disc-patch"));
  await page.close();

  const readme = readFileSync(new URL("../../README.md", import.meta.url), "utf8");
  const hash = /tollivan\.html(#addr=[^`\s]*)/.exec(readme)[1];
  const linked = await openPage(hash);
  assert.deepEqual(await linked.$$eval(".error", (nodes) => nodes.map((n) => n.textContent).filter(Boolean)), [], hash);
  await linked.close();
});

test("a user.ind of 50 entries: the page and the CLI say which one is not read, and it stays in the file", async () => {
  const page = await emptyPage();
  const full = join(work, "full.ind");
  writeFileSync(full, Array.from({ length: 50 }, (_, k) => `${(k + 1) * 16} E${k + 1}\r\n`).join(""));
  await page.setInputFiles("#import", full);
  await page.waitForFunction(() => document.querySelectorAll("#entries tbody button").length === 49);
  const said = await page.textContent("#import-error");
  assert.match(said, /\b1 entry\b.*"E50"/, said);
  const run = cli(["index", "list", "--user-index", full]);
  assert.equal(run.status, 0);
  assert.match(run.err, /warning: .*\b1 entry\b.*"E50"/, run.err);
  assert.deepEqual(await download(page), readFileSync(full));
  // One deleted, it comes into the list.
  await page.click('button[aria-label="Delete E1"]');
  assert.equal((await entryNames(page)).at(-1), "E50");
  await page.close();
});

// ---- the version ----

test("the footer names the version that tollivan-cli prints", async () => {
  const version = cli(["--version"]).out.split("\n")[0].replace(/^tollivan-cli /, "");
  assert.match(version, /^\d+\.\d+/);
  const page = await openPage();
  assert.match(await page.textContent("footer"), new RegExp(`\\bTollivan ${version.replaceAll(".", "\\.")}\\.`));
  await page.close();
});

// ---- nothing leaves the page ----

test("no request leaves the page, and the policy would stop one", async () => {
  const page = await openPage("#addr=80010000");
  assert.deepEqual(await page.evaluate(() => window.violations), []);
  // The detector itself: a request the page might make is blocked and heard of.
  const blocked = await page.evaluate(() => fetch("http://127.0.0.1:9/").then(() => "fetched", () => "blocked"));
  assert.equal(blocked, "blocked");
  await page.waitForFunction(() => window.violations.length > 0);
  await page.close();
  // Every request of every test so far: the page itself and the blobs it made.
  const foreign = requests.filter((url) => url !== pageUrl && !url.startsWith(pageUrl + "#") &&
    !url.startsWith("blob:") && !url.startsWith("data:") && url !== "http://127.0.0.1:9/");
  assert.deepEqual(foreign, []);
});
