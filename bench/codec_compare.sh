#!/usr/bin/env bash
# Builds the release preset and compares our lossless picture codes with libpng,
# WebP and JPEG XL on a folder of PNG pictures (default: the shared corpus).
#   bench/codec_compare.sh [CORPUS_FOLDER]
# WebP and JPEG XL take part when libwebp-dev and libjxl-dev are installed.
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:-${ZEK_CODEC_CORPUS:-../shared/data/images/corpus}}
cmake --preset release >/dev/null
cmake --build --preset release --target codec_bench -j2
build/release/bench/codec_bench --benchmark_counters_tabular=true "$corpus"
