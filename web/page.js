// The page over the core: reads the fields, asks binding.cpp, shows the answers.
// No framework and nothing from elsewhere; the state lives in the URL's
// fragment (#addr=...&index=...) and the user index in localStorage.
"use strict";
(function () {
  const $ = (id) => document.getElementById(id);
  const encoder = new TextEncoder();
  const utf8 = new TextDecoder();
  const storageKey = "tollivan.user.ind";
  // The most of a PS-X EXE that the core looks at (mips::psxExeReadLimit): the
  // 8 MiB of code that refs takes, the header and one byte to tell a larger one.
  const maxExeRead = 0x800000 + 0x800 + 1;
  let core = null;
  // The page runs in a window; the same script, started again as a worker,
  // runs the core over a dropped disc image, whose synchronous reads
  // (FileReaderSync) only a worker may make.
  const inWorker = typeof document === "undefined";
  const ownScript = inWorker ? "" : document.currentScript.textContent;

  // ---- the binding ----

  // Text from the core is ASCII JSON; bytes above 0x7f in names come as
  // \u00XX, one character per byte.
  function bytesOf(byteText) {
    const bytes = new Uint8Array(byteText.length);
    for (let i = 0; i < byteText.length; i++) bytes[i] = byteText.charCodeAt(i);
    return bytes;
  }
  const shown = (byteText) => utf8.decode(bytesOf(byteText));

  // Strings go in as UTF-8, Uint8Arrays as they are; each as (pointer, length).
  function call(name, ...args) {
    const pointers = [];
    const flat = [];
    for (const arg of args) {
      if (typeof arg === "number") { flat.push(arg); continue; }
      const bytes = typeof arg === "string" ? encoder.encode(arg) : arg;
      const pointer = core._malloc(bytes.length + 1);
      core.HEAPU8.set(bytes, pointer);
      pointers.push(pointer);
      flat.push(pointer, bytes.length);
    }
    try {
      const at = core["_" + name](...flat);
      const heap = core.HEAPU8;
      const end = heap.indexOf(0, at);
      return JSON.parse(utf8.decode(heap.subarray(at, end)));
    } finally {
      pointers.forEach((pointer) => core._free(pointer));
    }
  }

  // The WebAssembly that assemble.py packed into the page.
  async function unpackWasm() {
    const packed = Uint8Array.from(atob(tollivanWasm), (c) => c.charCodeAt(0));
    const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream("gzip"));
    return new Response(stream).arrayBuffer();
  }

  function startCore(options) {
    return createTollivan({
      ...options,
      instantiateWasm(imports, receive) {
        unpackWasm().then((bytes) => WebAssembly.instantiate(bytes, imports))
          .then((made) => receive(made.instance, made.module));
        return {};
      },
    });
  }

  if (inWorker) {
    // The worker: the dropped files, read a slice at a time as the core asks.
    let dropped = [];
    const served = { slices: 0, bytes: 0 };
    const started = startCore({
      readFile(file, offset, pointer, count) {
        // A file changed or gone since it was dropped is a failed read, which the core reports.
        let data;
        try { data = new FileReaderSync().readAsArrayBuffer(dropped[file].slice(offset, offset + count)); } catch (e) {
          served.changed = true;
          return 0;
        }
        served.slices += 1;
        served.bytes += data.byteLength;
        if (data.byteLength !== count) return 0;
        core.HEAPU8.set(new Uint8Array(data), pointer);
        return 1;
      },
    });
    self.onmessage = async ({ data: { id, name, args, files } }) => {
      core = await started;
      if (files) {
        dropped = files;
        served.slices = 0;
        served.bytes = 0;
      }
      served.changed = false;
      let result;
      try { result = call(name, ...args); } catch (e) { result = { error: String(e.message || e) }; }
      self.postMessage({ id, result, served });
    };
    return;
  }

  // ---- showing answers ----

  function clear(node) { while (node.firstChild) node.removeChild(node.firstChild); }
  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // A field's value in quotes where tollivan-cli's plain output has them: an
  // instruction's text always, another text when it holds a blank or a quote.
  const quoted = (key, value) => key === "asm" || /[\s"]/.test(value);
  const fieldText = (key, value) => key + "=" + (quoted(key, value) ? '"' + value + '"' : value);

  // KEY=VALUE items, a space between them as in tollivan-cli's plain line, so
  // that a copied or spoken answer reads as one.
  function fieldList(fields) {
    const span = element("span", "fields-line");
    fields.forEach(([key, value], position) => {
      const item = element("span", "field-value");
      item.dataset.key = key;
      const text = shown(value);
      const mark = quoted(key, text) ? '"' : "";
      item.append(element("span", "k", key + "=" + mark), element("span", "v", text));
      if (mark) item.append(mark);
      if (position > 0) span.append(" ");
      span.append(item);
    });
    return span;
  }

  // Copies `text`: the Clipboard API where the page may use it, else a selected text area.
  async function copyText(text) {
    try {
      await navigator.clipboard.writeText(text);
      return;
    } catch (e) { /* no Clipboard API here: the older way */ }
    const area = element("textarea");
    area.value = text;
    area.setAttribute("readonly", "");
    area.className = "hidden";
    document.body.append(area);
    area.select();
    document.execCommand("copy");
    area.remove();
  }

  function copyButton(text, what) {
    const button = element("button", "copy");
    button.type = "button";
    button.setAttribute("aria-label", "Copy the " + what + " answer");
    button.addEventListener("click", async () => {
      await copyText(text);
      button.dataset.copied = "yes";
      $("copied").textContent = "Copied: " + text;
      setTimeout(() => { delete button.dataset.copied; }, 1500);
    });
    return button;
  }

  // A row refused only because the value is no hexadecimal number says so
  // briefly: the field says it in full, once.
  const notHexShort = "not a hexadecimal number";

  function showAnswer(dd, answer, command, notHex) {
    clear(dd);
    if (!answer) return;
    if (answer.error !== undefined) {
      dd.append(element("span", "error", notHex && answer.error === notHex ? notHexShort : answer.error));
    } else if (answer.result !== undefined) {
      dd.append(element("output", "result", answer.result), copyButton(answer.result, command));
    } else {
      const line = answer.fields.map(([key, value]) => fieldText(key, shown(value))).join(" ");
      dd.append(fieldList(answer.fields), copyButton(line, command));
    }
  }

  function showRecords(node, answer, empty) {
    clear(node);
    if (answer.error !== undefined) { node.append(element("p", "error", answer.error)); return; }
    if (answer.records.length === 0) { node.append(element("p", "none", empty)); return; }
    const list = element("ol", "records");
    for (const fields of answer.records) {
      const item = element("li");
      item.append(fieldList(fields));
      list.append(item);
    }
    node.append(list);
  }

  // ---- state ----

  let entries = [];       // [[name bytes, "0x..."], ...] from the stored user.ind
  let indexText = "";     // the stored user.ind, one character per byte
  let exeIndex = null;    // the open PS-X EXE's index, "f800", or null
  let missingEntry = null;  // the name of an entry a link asks for that this browser's user index lacks
  const timing = { keys: 0, coreMs: 0, maxMs: 0, exeCalls: 0, exeMs: 0, exeMaxMs: 0, firstAnswer: null };
  window.tollivanTiming = timing;

  function chosenIndex() {
    const choice = $("index-choice").value;
    if (choice === "standard") return "f800";
    if (choice === "value") return $("index-value").value.trim();
    if (choice === "exe") return exeIndex;
    if (choice === "missing") return null;
    const entry = entries[Number(choice.slice(6))];
    return entry ? entry[1] : "";
  }

  function setError(id, text, inputs) {
    $(id).textContent = text || "";
    for (const input of inputs) input.setAttribute("aria-invalid", text ? "true" : "false");
  }

  const missingText = () => 'no entry named "' + missingEntry + '" in the user index of this browser: import the user.ind that holds it';

  let answeredFor = null;
  function refresh() {
    const text = $("value").value.trim();
    const rows = document.querySelectorAll("#answers > div");
    const started = performance.now();
    const missing = $("index-choice").value === "missing";
    // No answer with another index than the one asked for.
    const answers = text === "" ? null : call("tv_answers", text, missing ? "0" : chosenIndex(), $("offset").value.trim());
    if (answers && missing) for (const name of ["ram2exe", "exe2ram"]) answers[name] = { error: missingText(), field: "index" };
    // where refuses only a text that is no hexadecimal number; msf may still read it (MM:SS:FF).
    const notHex = answers && answers.where.error;
    for (const row of rows) showAnswer(row.querySelector("dd"), answers && answers[row.dataset.command], row.dataset.command, notHex);
    const fieldError = (which) => {
      if (!answers) return "";
      for (const name in answers) if (answers[name].field === which) return answers[name].error;
      return "";
    };
    setError("value-error", notHex && answers.msf.error !== undefined ? notHex : "", [$("value")]);
    setError("index-error", missing ? missingText() : fieldError("index"), [$("index-value"), $("index-choice")]);
    setError("offset-error", fieldError("offset"), [$("offset")]);
    const spent = performance.now() - started;
    if (exeOpen) scheduleExeAnswers(text);
    if (text !== answeredFor) dropPatch();
    answeredFor = text;
    if (discOpen) showDiscAnswers();
    timing.coreMs += spent;
    timing.maxMs = Math.max(timing.maxMs, spent);
    timing.keys += 1;
    if (answers && timing.firstAnswer === null) timing.firstAnswer = performance.now();
    writeUrl();
  }

  // ---- the URL ----

  function writeUrl() {
    const parts = [];
    const value = $("value").value.trim();
    if (value) parts.push("addr=" + encodeURIComponent(value));
    const choice = $("index-choice").value;
    if (choice === "value" || choice === "exe") parts.push("index=" + encodeURIComponent(chosenIndex() || ""));
    else if (choice === "missing") parts.push("entry=" + encodeURIComponent(missingEntry));
    else if (choice.startsWith("entry:")) {
      const entry = entries[Number(choice.slice(6))];
      if (entry) parts.push("entry=" + encodeURIComponent(shown(entry[0])));
    }
    const offset = $("offset").value.trim();
    if (offset !== "0") parts.push("offset=" + encodeURIComponent(offset));
    const hash = parts.length ? "#" + parts.join("&") : "";
    if (hash !== location.hash) history.replaceState(null, "", hash || location.pathname + location.search);
  }

  function readUrl() {
    const params = new URLSearchParams(location.hash.slice(1));
    $("value").value = params.get("addr") || "";
    $("offset").value = params.has("offset") ? params.get("offset") : "0";
    let choice = "standard";
    missingEntry = null;
    if (params.has("entry")) {
      const wanted = params.get("entry");
      const position = entries.findIndex((entry) => shown(entry[0]) === wanted);
      if (position >= 0) choice = "entry:" + position;
      else {
        missingEntry = wanted;
        choice = "missing";
      }
    } else if (params.has("index")) {
      choice = "value";
      $("index-value").value = params.get("index");
    }
    showEntries(choice);
  }

  // ---- the index ----

  function indexChoiceChanged() {
    const typed = $("index-choice").value === "value";
    $("index-value").disabled = !typed;
    if (!typed) $("index-value").value = chosenIndex() || "";
  }

  // The entries as options and rows; `choice` (the current one when not given) stays chosen.
  function showEntries(choice = $("index-choice").value) {
    const select = $("index-choice");
    for (const option of [...select.options]) if (option.value !== "standard" && option.value !== "value") option.remove();
    entries.forEach(([name, value], position) => {
      select.append(new Option(shown(name) + " (" + value.slice(2) + ")", "entry:" + position));
    });
    if (missingEntry !== null) select.append(new Option('"' + missingEntry + '": not in this browser\'s user index', "missing"));
    if (exeOpen && exeIndex !== null) select.append(new Option("The open PS-X EXE (" + exeIndex + ")", "exe"));
    select.value = [...select.options].some((option) => option.value === choice) ? choice : "standard";

    const body = document.querySelector("#entries tbody");
    clear(body);
    if (entries.length === 0) {
      const row = element("tr");
      const cell = element("td", "none", "No entries yet: add one below, or import a user.ind.");
      cell.colSpan = 3;
      row.append(cell);
      body.append(row);
    }
    entries.forEach(([name, value], position) => {
      const row = element("tr");
      row.append(element("td", "mono", shown(name)), element("td", "mono", value));
      const cell = element("td");
      const button = element("button", "", "Delete");
      button.type = "button";
      button.setAttribute("aria-label", "Delete " + shown(name));
      button.addEventListener("click", (event) => {
        // The second click of a double-click would land on the next entry's button.
        if (event.detail > 1) return;
        // The chosen entry stays chosen; when it is the one deleted, the standard index is.
        let choice = $("index-choice").value;
        if (choice.startsWith("entry:")) {
          const chosen = Number(choice.slice(6));
          choice = chosen === position ? "standard" : "entry:" + (chosen > position ? chosen - 1 : chosen);
        }
        useIndex(call("tv_index_remove", bytesOf(indexText), position + 1), choice);
        const next = body.querySelectorAll("button")[position] || $("entry-name");
        next.focus();
      });
      cell.append(button);
      row.append(cell);
      body.append(row);
    });
    indexChoiceChanged();
  }

  // A new list; `choice` is the option to choose in it (by default the entry
  // of the chosen one's name), or the entry a link asked for once it is there.
  function useIndex(list, choice) {
    if (choice === undefined) {
      choice = $("index-choice").value;
      if (choice.startsWith("entry:")) {
        const name = entries[Number(choice.slice(6))][0];
        const position = list.entries.findIndex((entry) => entry[0] === name);
        choice = position >= 0 ? "entry:" + position : "standard";
      }
    }
    entries = list.entries;
    indexText = list.text;
    if (missingEntry !== null) {
      const position = entries.findIndex((entry) => shown(entry[0]) === missingEntry);
      if (position >= 0) {
        missingEntry = null;
        choice = "entry:" + position;
      }
    }
    try { localStorage.setItem(storageKey, indexText); } catch (e) { /* storage off: this visit only */ }
    showEntries(choice);
    refresh();
  }

  function loadStoredIndex() {
    let stored = "";
    try { stored = localStorage.getItem(storageKey) || ""; } catch (e) { stored = ""; }
    const list = call("tv_index_read", bytesOf(stored));
    entries = list.error === undefined ? list.entries : [];
    indexText = list.error === undefined ? list.text : "";
    if (list.unread) setError("import-error", list.unread, []);
    showEntries();
  }

  $("add-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const result = call("tv_index_add", bytesOf(indexText), $("entry-name").value, $("entry-value").value.trim());
    if (result.error !== undefined) {
      setError("entry-error", result.error, [result.field === "value" ? $("entry-value") : $("entry-name")]);
      return;
    }
    setError("entry-error", "", [$("entry-name"), $("entry-value")]);
    $("entry-name").value = "";
    $("entry-value").value = "";
    useIndex(result);
  });

  $("import").addEventListener("change", async () => {
    const file = $("import").files[0];
    // Emptied, so that choosing the same file again is a change too.
    $("import").value = "";
    if (!file) return;
    // user.ind is at most 2597 bytes; a little more lets the core refuse a larger one as it does.
    const bytes = new Uint8Array(await file.slice(0, 0x10000).arrayBuffer());
    const list = call("tv_index_read", bytes);
    if (list.error !== undefined) {
      setError("import-error", file.name + ": " + list.error, [$("import")]);
      return;
    }
    const notRead = [];
    if (list.hidden) notRead.push(list.hidden + " bytes behind its Ctrl-Z were not read");
    if (list.unread) notRead.push(list.unread);
    setError("import-error", notRead.length ? file.name + ": " + notRead.join("; ") : "", []);
    useIndex(list);
  });

  $("export").addEventListener("click", () => {
    const link = element("a");
    link.href = URL.createObjectURL(new Blob([bytesOf(indexText)], { type: "application/octet-stream" }));
    link.download = "user.ind";
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  });

  // ---- the PS-X EXE ----

  let exeOpen = false;

  function drawMap(line) {
    const ns = "http://www.w3.org/2000/svg";
    const svg = document.createElementNS(ns, "svg");
    svg.setAttribute("viewBox", "0 0 640 40");
    svg.setAttribute("role", "img");
    svg.setAttribute("aria-label", "RAM map: " + line);
    [...line].forEach((mark, cell) => {
      const rect = document.createElementNS(ns, "rect");
      rect.setAttribute("x", String(cell * 10));
      rect.setAttribute("y", "0");
      rect.setAttribute("width", "10");
      rect.setAttribute("height", "40");
      rect.setAttribute("class", "m-" + mark);
      rect.dataset.mark = mark;
      const title = document.createElementNS(ns, "title");
      title.textContent = "0x" + (cell * 0x8000).toString(16) + "-0x" + (cell * 0x8000 + 0x7fff).toString(16);
      rect.append(title);
      svg.append(rect);
    });
    return svg;
  }

  function showExe(name, report) {
    exeOpen = report.error === undefined;
    $("exe-report").hidden = !exeOpen;
    setError("exe-error", exeOpen ? "" : report.error, [$("exe-file")]);
    if (!exeOpen) { exeIndex = null; showEntries(); return; }
    $("exe-name").textContent = name;
    const fields = $("exe-fields");
    clear(fields);
    for (const [key, value] of report.fields) {
      const item = element("div");
      item.dataset.key = key;
      item.append(element("dt", "", key), element("dd", "", shown(value)));
      fields.append(item);
    }
    const findings = $("exe-findings");
    clear(findings);
    for (const [severity, rule, explanation] of report.findings) {
      const item = element("li", severity + "-finding", severity + ": " + rule + ": " + shown(explanation));
      findings.append(item);
    }
    clear($("exe-map"));
    $("exe-map").append(drawMap(report.map[0]));
    const legend = $("exe-legend");
    clear(legend);
    for (const line of report.map.slice(1)) {
      const item = element("li");
      const marks = line.startsWith("!:") ? [] : [line[0]];
      for (const mark of marks) item.append(element("span", "swatch m-" + mark));
      item.append(element("span", "", line));
      legend.append(item);
    }
    exeIndex = report.index === undefined ? null : report.index;
    showEntries();
    if (exeIndex !== null) { $("index-choice").value = "exe"; indexChoiceChanged(); }
    refresh();
  }

  function showExeAnswers(text) {
    const started = performance.now();
    if (text === "") {
      clear($("exe-refs"));
      clear($("exe-decode"));
    } else {
      showRecords($("exe-refs"), call("tv_refs", text), "no code forms this address");
      showRecords($("exe-decode"), call("tv_exe_decode", text, 8), "");
    }
    $("exe-report").dataset.shownFor = text;
    const spent = performance.now() - started;
    timing.exeCalls += 1;
    timing.exeMs += spent;
    timing.exeMaxMs = Math.max(timing.exeMaxMs, spent);
  }

  // refs scans the whole program, which for megabytes of code takes longer than
  // a frame: it runs after the typed value's answers are shown, and a key
  // pressed meanwhile replaces it.
  let pendingExe = null;
  function scheduleExeAnswers(text) {
    clearTimeout(pendingExe);
    $("exe-report").dataset.shownFor = "";
    pendingExe = setTimeout(() => showExeAnswers(text), 0);
  }

  async function openExe(file) {
    const bytes = new Uint8Array(await file.slice(0, maxExeRead).arrayBuffer());
    showExe(file.name, call("tv_exe_open", file.name, bytes, file.size));
  }

  // A file input is emptied once read, so that the same file chosen again (rebuilt) is read again.
  function takeFiles(input) {
    const files = [...input.files];
    input.value = "";
    return files;
  }

  $("exe-file").addEventListener("change", () => {
    const [file] = takeFiles($("exe-file"));
    if (file) openExe(file);
  });

  // Where a drop goes: the area it lands on and what the file holds, not its name alone.
  const dropArea = (event) =>
    (event.target instanceof Element && event.target.closest("#dump-drop, #disc-drop")) || $("drop");
  const startsAsExe = async (file) => utf8.decode(await file.slice(0, 8).arrayBuffer()) === "PS-X EXE";
  document.addEventListener("dragover", (event) => {
    event.preventDefault();
    const area = dropArea(event);
    for (const node of document.querySelectorAll(".drop")) node.classList.toggle("over", node === area);
  });
  document.addEventListener("dragleave", () => { for (const node of document.querySelectorAll(".drop")) node.classList.remove("over"); });
  document.addEventListener("drop", async (event) => {
    event.preventDefault();
    for (const node of document.querySelectorAll(".drop")) node.classList.remove("over");
    const files = event.dataTransfer ? [...event.dataTransfer.files] : [];
    if (files.length === 0) return;
    // A dump goes beside the open disc image, on its own area only.
    if (dropArea(event).id === "dump-drop") { if (discOpen) openDump(files[0]); return; }
    // A PS-X EXE is never a disc image, whatever its name or wherever it lands.
    if (files.length > 1 || /\.(cue|chd|ecm)$/i.test(files[0].name)) openDisc(files);
    else if (await startsAsExe(files[0])) openExe(files[0]);
    else if (dropArea(event).id === "disc-drop" || isDiscName(files[0].name)) openDisc(files);
    else openExe(files[0]);
  });

  // ---- the disc image ----

  let discWorker = null;
  let discOpen = false;
  let discAsked = 0;
  const discWaiting = new Map();
  window.tollivanDiscRead = { slices: 0, bytes: 0 };

  function discCall(name, args, files) {
    if (!discWorker) {
      discWorker = new Worker(URL.createObjectURL(new Blob([ownScript], { type: "text/javascript" })));
      discWorker.onmessage = ({ data }) => {
        window.tollivanDiscRead = data.served;
        // A dropped file that changed on disk is not read again: the page says to open it again.
        if (data.served.changed) {
          for (const key of ["error", "refused"]) {
            if (data.result[key] !== undefined) data.result[key] += " (the file changed since it was opened: open it again)";
          }
        }
        discWaiting.get(data.id)(data.result);
        discWaiting.delete(data.id);
      };
    }
    const id = ++discAsked;
    return new Promise((resolve) => {
      discWaiting.set(id, resolve);
      discWorker.postMessage({ id, name, args, files });
    });
  }

  const isDiscName = (name) => /\.(cue|bin|iso|img|chd|ecm)$/i.test(name);

  let discFiles = [];
  async function openDisc(files) {
    files = [...files];
    discFiles = files;
    closeDump();
    // The sheet first; else a CHD (the core opens the child of those dropped,
    // with its parents), else an ECM file.
    const first = (pattern) => files.findIndex((file) => pattern.test(file.name));
    const which = Math.max(0, [/\.cue$/i, /\.chd$/i, /\.ecm$/i].map(first).find((at) => at >= 0) ?? 0);
    const sizes = new Uint8Array(new Float64Array(files.map((file) => file.size)).buffer);
    const opened = await discCall("tv_disc_open", [files.map((file) => file.name).join("\n"), sizes, which], files);
    discOpen = opened.error === undefined;
    $("disc-report").hidden = !discOpen;
    for (const id of ["disc-exe", "disc-load", "patch-bytes", "patch-expect", "patch-make", "cheat-codes", "cheat-make", "dump-file", "extract-path", "extract-make"]) {
      $(id).disabled = !discOpen;
    }
    setError("disc-error", discOpen ? "" : files[which].name + ": " + opened.error, [$("disc-file")]);
    dropPatch();
    dropCheats();
    dropExtract();
    clear($("disc-locate"));
    if (!discOpen) return;
    $("disc-name").textContent = opened.files.join(", ");
    $("disc-name").dataset.image = opened.image;
    showRecords($("disc-files"), await discCall("tv_disc_ls", []), "no files");
    showDiscAnswers();
  }

  // image locate for the typed value; the last answer goes at once, and a later
  // key replaces an answer not yet shown.
  let locateAsked = 0;
  async function showDiscAnswers() {
    const text = $("value").value.trim();
    const asked = ++locateAsked;
    const node = $("disc-locate");
    const inputs = [text, $("disc-exe").value.trim(), $("disc-load").value.trim()].join("\n");
    if (node.dataset.inputs !== inputs) {
      clear(node);
      node.dataset.shownFor = "";
      node.dataset.inputs = inputs;
    }
    const answer = text === "" ? null :
      await discCall("tv_disc_locate", [text, $("disc-exe").value.trim(), $("disc-load").value.trim()]);
    if (asked !== locateAsked) return;
    clear(node);
    if (answer) {
      const message = answer.error !== undefined ? answer.error : answer.refused;
      node.append(message !== undefined ? element("p", "error", message) : fieldList(answer.fields));
    }
    node.dataset.shownFor = text;
    if (dumpOpen) showDumpAnswer();
  }

  // ---- a RAM dump or save state beside the disc image ----

  let dumpOpen = false;
  let dumpAsked = 0;
  function closeDump() {
    dumpOpen = false;
    dumpAsked += 1;
    $("dump-report").hidden = true;
    setError("dump-error", "", [$("dump-file")]);
    for (const id of ["dump-whence", "dump-resident"]) clear($(id));
  }

  async function openDump(file) {
    closeDump();
    const asked = dumpAsked;
    $("dump-name").textContent = "Reading " + file.name + " and the disc…";
    const result = await discCall("tv_dump_open", [file.name, file.size], [...discFiles, file]);
    if (asked !== dumpAsked) return;
    dumpOpen = result.error === undefined;
    setError("dump-error", dumpOpen ? "" : result.error, [$("dump-file")]);
    $("dump-report").hidden = !dumpOpen;
    if (!dumpOpen) return;
    $("dump-name").textContent = file.name;
    showRecords($("dump-resident"), result, "no RAM matches a file of the disc");
    showDumpAnswer();
  }

  // image whence for the typed value.
  async function showDumpAnswer() {
    const text = $("value").value.trim();
    const asked = dumpAsked;
    const answer = text === "" ? null : await discCall("tv_dump_whence", [text]);
    if (asked !== dumpAsked || text !== $("value").value.trim()) return;
    const node = $("dump-whence");
    clear(node);
    if (answer) {
      const message = answer.error !== undefined ? answer.error : answer.refused;
      if (message !== undefined) node.append(element("p", "error", message));
      else showRecords(node, answer, "");
    }
    node.dataset.shownFor = text;
  }

  $("dump-file").addEventListener("change", () => {
    const [file] = takeFiles($("dump-file"));
    if (file && discOpen) openDump(file);
  });

  // A patch's answer and download stand only for the inputs it was made from.
  let patchAsked = 0;
  function dropPatch() {
    patchAsked += 1;
    const link = $("patch-download");
    if (link) URL.revokeObjectURL(link.href);
    clear($("disc-patch"));
  }

  $("disc-file").addEventListener("change", () => {
    const files = takeFiles($("disc-file"));
    if (files.length) openDisc(files);
  });
  for (const id of ["disc-exe", "disc-load"]) $(id).addEventListener("input", () => { dropPatch(); if (discOpen) showDiscAnswers(); });
  for (const id of ["patch-bytes", "patch-expect"]) $(id).addEventListener("input", dropPatch);

  $("patch-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    // The answer to the last patch must not stand for this one while it is made.
    dropPatch();
    const asked = patchAsked;
    const name = $("disc-name").dataset.image.replace(/\.[^.]*$/, "") + ".ppf";
    const result = await discCall("tv_disc_patch", [$("value").value.trim(), $("patch-bytes").value.trim(),
      $("patch-expect").value.trim(), $("disc-exe").value.trim(), $("disc-load").value.trim(), name]);
    if (asked !== patchAsked) return;
    const node = $("disc-patch");
    showRecords(node, result, "");
    if (result.error !== undefined) return;
    // Bytes that are there already: a PPF without records changes nothing.
    const summary = result.records.at(-1);
    if (summary.some(([key, value]) => key === "records" && value === "0")) {
      node.append(element("p", "none", "The bytes there are these already: there is nothing to patch."));
      return;
    }
    const link = element("a", "", "Download " + name);
    link.id = "patch-download";
    link.href = URL.createObjectURL(new Blob([Uint8Array.from(result.ppf.match(/../g), (pair) => parseInt(pair, 16))],
                                             { type: "application/octet-stream" }));
    link.download = name;
    node.append(link);
    link.focus();
  });

  // Cheat codes beside the open image: where each write lands, and the PPF of the constant ones.
  let cheatsAsked = 0;
  function dropCheats() {
    cheatsAsked += 1;
    const link = $("cheat-download");
    if (link) URL.revokeObjectURL(link.href);
    clear($("disc-cheats"));
  }
  $("cheat-codes").addEventListener("input", dropCheats);
  $("cheat-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    dropCheats();
    const asked = cheatsAsked;
    const name = $("disc-name").dataset.image.replace(/\.[^.]*$/, "") + "-cheats.ppf";
    const result = await discCall("tv_cheat_ppf", [$("cheat-codes").value, name]);
    if (asked !== cheatsAsked) return;
    const node = $("disc-cheats");
    showRecords(node, result, "");
    if (result.error !== undefined || result.ppf === "") return;
    const link = element("a", "", "Download " + name);
    link.id = "cheat-download";
    link.href = URL.createObjectURL(new Blob([Uint8Array.from(result.ppf.match(/../g), (pair) => parseInt(pair, 16))],
                                             { type: "application/octet-stream" }));
    link.download = name;
    node.append(link);
  });

  // image extract: the file as a download, its line as the CLI's.
  let extractAsked = 0;
  function dropExtract() {
    extractAsked += 1;
    const link = $("extract-download");
    if (link) URL.revokeObjectURL(link.href);
    clear($("disc-extract"));
  }
  $("extract-path").addEventListener("input", dropExtract);
  $("extract-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    dropExtract();
    const asked = extractAsked;
    const result = await discCall("tv_disc_extract", [$("extract-path").value.trim()]);
    if (asked !== extractAsked) return;
    const node = $("disc-extract");
    showRecords(node, result, "");
    if (result.error !== undefined) return;
    const link = element("a", "", "Download " + result.name);
    link.id = "extract-download";
    link.href = URL.createObjectURL(new Blob([Uint8Array.from(result.bytes.match(/../g) || [], (pair) => parseInt(pair, 16))],
                                             { type: "application/octet-stream" }));
    link.download = result.name;
    node.append(link);
    link.focus();
  });

  // ---- start ----

  for (const id of ["value", "index-value", "offset"]) $(id).addEventListener("input", refresh);
  $("index-choice").addEventListener("change", () => {
    // A link's missing entry is given up once another index is chosen.
    if (missingEntry !== null && $("index-choice").value !== "missing") {
      missingEntry = null;
      showEntries();
    }
    indexChoiceChanged();
    refresh();
  });
  window.addEventListener("hashchange", () => { readUrl(); refresh(); });

  startCore({}).then((module) => {
    core = module;
    loadStoredIndex();
    readUrl();
    refresh();
    document.body.dataset.ready = "true";
  });
})();
