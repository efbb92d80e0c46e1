#!/usr/bin/env python3
"""Puts the page into one HTML file that works from disk: the style and the
scripts (emscripten's module, the WebAssembly gzip-packed in base64, then
page.js) go inline, and the Content-Security-Policy allows exactly those two by
their hashes and nothing from anywhere else. Prints the sizes.

Usage: assemble.py WEB_SOURCE_DIR MODULE_JS OUTPUT_HTML VERSION
(the WebAssembly is MODULE_JS with .wasm for .js; VERSION goes into the footer)
"""
import base64
import gzip
import hashlib
import os
import sys

source, module_js, output, version = sys.argv[1:5]


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def digest(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode() + "'"


style = "\n" + read(os.path.join(source, "page.css"))
with open(module_js[:-3] + ".wasm", "rb") as f:
    wasm = f.read()
packed = base64.b64encode(gzip.compress(wasm, 9, mtime=0)).decode()
script = ("\n" + read(module_js) + "\nconst tollivanWasm = \"" + packed + "\";\n" +
          read(os.path.join(source, "page.js")))
if "</script" in script.lower() or "</style" in style.lower():
    sys.exit("assemble.py: a closing tag inside the inline script or style")
policy = ("default-src 'none'; script-src " + digest(script) + " 'wasm-unsafe-eval'; style-src " + digest(style) +
          "; worker-src blob:; img-src 'none'; base-uri 'none'; form-action 'none'")
page = read(os.path.join(source, "page.html"))
for mark, text in (("@POLICY@", policy), ("@STYLE@", style), ("@SCRIPT@", script), ("@VERSION@", version)):
    if page.count(mark) != 1:
        sys.exit("assemble.py: page.html must hold " + mark + " once")
    page = page.replace(mark, text)
with open(output + ".new", "w", encoding="utf-8") as f:
    f.write(page)
os.replace(output + ".new", output)
print(f"page {len(page.encode())} bytes: WebAssembly {len(wasm)} bytes, {len(packed)} packed; "
      f"module {os.path.getsize(module_js)} bytes")
