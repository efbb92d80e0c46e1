#!/bin/sh
echo "smoke: not yet" >&2; exit 1
