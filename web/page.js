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
        try { data = new FileReaderSync().readAsArrayBuffer(dropped[file].slice(offset, offset + count)); } catch (e) { return 0; }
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

  function fieldList(fields) {
    const span = element("span", "fields-line");
    for (const [key, value] of fields) {
      const item = element("span", "field-value");
      item.dataset.key = key;
      item.append(element("span", "k", key + "="), element("span", "v", shown(value)));
      span.append(item);
    }
    return span;
  }

  function showAnswer(dd, answer) {
    clear(dd);
    if (!answer) return;
    if (answer.error !== undefined) dd.append(element("span", "error", answer.error));
    else if (answer.result !== undefined) dd.append(element("output", "result", answer.result));
    else dd.append(fieldList(answer.fields));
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
  const timing = { keys: 0, coreMs: 0, maxMs: 0, exeCalls: 0, exeMs: 0, exeMaxMs: 0, firstAnswer: null };
  window.tollivanTiming = timing;

  function chosenIndex() {
    const choice = $("index-choice").value;
    if (choice === "standard") return "f800";
    if (choice === "value") return $("index-value").value.trim();
    if (choice === "exe") return exeIndex;
    const entry = entries[Number(choice.slice(6))];
    return entry ? entry[1] : "";
  }

  function setError(id, text, inputs) {
    $(id).textContent = text || "";
    for (const input of inputs) input.setAttribute("aria-invalid", text ? "true" : "false");
  }

  function refresh() {
    const text = $("value").value.trim();
    const rows = document.querySelectorAll("#answers > div");
    const started = performance.now();
    const answers = text === "" ? null : call("tv_answers", text, chosenIndex(), $("offset").value.trim());
    for (const row of rows) showAnswer(row.querySelector("dd"), answers && answers[row.dataset.command]);
    const fieldError = (which) => {
      if (!answers) return "";
      for (const name in answers) if (answers[name].field === which) return answers[name].error;
      return "";
    };
    // The hexadecimal rows refuse a text that is no number with one message: it belongs to the field.
    setError("value-error", answers && answers.where.error ? answers.where.error : "", [$("value")]);
    setError("index-error", fieldError("index"), [$("index-value")]);
    setError("offset-error", fieldError("offset"), [$("offset")]);
    const spent = performance.now() - started;
    if (exeOpen) scheduleExeAnswers(text);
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
    if (params.has("entry")) {
      const wanted = params.get("entry");
      const position = entries.findIndex((entry) => shown(entry[0]) === wanted);
      if (position >= 0) choice = "entry:" + position;
      else setError("index-error", 'no entry named "' + wanted + '" in user.ind', []);
    } else if (params.has("index")) {
      choice = "value";
      $("index-value").value = params.get("index");
    }
    $("index-choice").value = choice;
    indexChoiceChanged();
  }

  // ---- the index ----

  function indexChoiceChanged() {
    const typed = $("index-choice").value === "value";
    $("index-value").disabled = !typed;
    if (!typed) $("index-value").value = chosenIndex() || "";
  }

  function showEntries() {
    const choice = $("index-choice").value;
    const select = $("index-choice");
    for (const option of [...select.options]) if (option.value.startsWith("entry:") || option.value === "exe") option.remove();
    entries.forEach(([name, value], position) => {
      select.append(new Option(shown(name) + " (" + value.slice(2) + ")", "entry:" + position));
    });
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
      button.addEventListener("click", () => {
        useIndex(call("tv_index_remove", bytesOf(indexText), position + 1));
        const next = body.querySelectorAll("button")[position] || $("entry-name");
        next.focus();
      });
      cell.append(button);
      row.append(cell);
      body.append(row);
    });
    indexChoiceChanged();
  }

  function useIndex(list) {
    entries = list.entries;
    indexText = list.text;
    try { localStorage.setItem(storageKey, indexText); } catch (e) { /* storage off: this visit only */ }
    showEntries();
    refresh();
  }

  function loadStoredIndex() {
    let stored = "";
    try { stored = localStorage.getItem(storageKey) || ""; } catch (e) { stored = ""; }
    const list = call("tv_index_read", bytesOf(stored));
    entries = list.error === undefined ? list.entries : [];
    indexText = list.error === undefined ? list.text : "";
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
    if (!file) return;
    // user.ind is at most 2597 bytes; a little more lets the core refuse a larger one as it does.
    const bytes = new Uint8Array(await file.slice(0, 0x10000).arrayBuffer());
    const list = call("tv_index_read", bytes);
    if (list.error !== undefined) {
      setError("import-error", file.name + ": " + list.error, [$("import")]);
      return;
    }
    setError("import-error", list.hidden ? list.hidden + " bytes behind its Ctrl-Z were not read" : "", [$("import")]);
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

  $("exe-file").addEventListener("change", () => { if ($("exe-file").files[0]) openExe($("exe-file").files[0]); });
  document.addEventListener("dragover", (event) => { event.preventDefault(); $("drop").classList.add("over"); });
  document.addEventListener("dragleave", () => $("drop").classList.remove("over"));
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    $("drop").classList.remove("over");
    const files = event.dataTransfer ? [...event.dataTransfer.files] : [];
    if (files.length > 1 || (files[0] && isDiscName(files[0].name))) openDisc(files);
    else if (files[0]) openExe(files[0]);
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

  const isDiscName = (name) => /\.(cue|bin|iso|img)$/i.test(name);

  async function openDisc(files) {
    files = [...files];
    const which = Math.max(0, files.findIndex((file) => /\.cue$/i.test(file.name)));
    const sizes = new Uint8Array(new Float64Array(files.map((file) => file.size)).buffer);
    const opened = await discCall("tv_disc_open", [files.map((file) => file.name).join("\n"), sizes, which], files);
    discOpen = opened.error === undefined;
    $("disc-report").hidden = !discOpen;
    for (const id of ["disc-exe", "disc-load", "patch-bytes", "patch-expect", "patch-make"]) $(id).disabled = !discOpen;
    setError("disc-error", discOpen ? "" : files[which].name + ": " + opened.error, [$("disc-file")]);
    clear($("disc-patch"));
    if (!discOpen) return;
    $("disc-name").textContent = opened.files.join(", ");
    $("disc-name").dataset.image = files[which].name;
    showRecords($("disc-files"), await discCall("tv_disc_ls", []), "no files");
    showDiscAnswers();
  }

  // image locate for the typed value; a later key replaces an answer not yet shown.
  async function showDiscAnswers() {
    const text = $("value").value.trim();
    const asked = discAsked + 1;
    const node = $("disc-locate");
    const answer = text === "" ? null :
      await discCall("tv_disc_locate", [text, $("disc-exe").value.trim(), $("disc-load").value.trim()]);
    if (asked !== discAsked) return;
    clear(node);
    if (answer) {
      const message = answer.error !== undefined ? answer.error : answer.refused;
      node.append(message !== undefined ? element("p", "error", message) : fieldList(answer.fields));
    }
    node.dataset.shownFor = text;
  }

  $("disc-file").addEventListener("change", () => { if ($("disc-file").files.length) openDisc($("disc-file").files); });
  for (const id of ["disc-exe", "disc-load"]) $(id).addEventListener("input", () => { if (discOpen) showDiscAnswers(); });

  $("patch-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    // The answer to the last patch must not stand for this one while it is made.
    clear($("disc-patch"));
    const name = $("disc-name").dataset.image.replace(/\.[^.]*$/, "") + ".ppf";
    const result = await discCall("tv_disc_patch", [$("value").value.trim(), $("patch-bytes").value.trim(),
      $("patch-expect").value.trim(), $("disc-exe").value.trim(), $("disc-load").value.trim(), name]);
    const node = $("disc-patch");
    showRecords(node, result, "");
    if (result.error !== undefined) return;
    const link = element("a", "", "Download " + name);
    link.id = "patch-download";
    link.href = URL.createObjectURL(new Blob([Uint8Array.from(result.ppf.match(/../g), (pair) => parseInt(pair, 16))],
                                             { type: "application/octet-stream" }));
    link.download = name;
    node.append(link);
    link.focus();
  });

  // ---- start ----

  for (const id of ["value", "index-value", "offset"]) $(id).addEventListener("input", refresh);
  $("index-choice").addEventListener("change", () => { indexChoiceChanged(); refresh(); });
  window.addEventListener("hashchange", () => { readUrl(); refresh(); });

  startCore({}).then((module) => {
    core = module;
    loadStoredIndex();
    readUrl();
    refresh();
    document.body.dataset.ready = "true";
  });
})();
