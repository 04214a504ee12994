#!/bin/sh
# Installs the build and test tools on a Debian machine when any is missing.
set -e
missing=""
command -v cmake >/dev/null 2>&1 || missing="$missing cmake"
command -v ninja >/dev/null 2>&1 || missing="$missing ninja-build"
command -v g++ >/dev/null 2>&1 || missing="$missing g++"
command -v tmux >/dev/null 2>&1 || missing="$missing tmux"
[ -e /usr/include/gtest/gtest.h ] || missing="$missing libgtest-dev"
[ -e /usr/include/histedit.h ] || missing="$missing libedit-dev"
# The editor tests run Vim headless; man shows the manual pages.
command -v vim >/dev/null 2>&1 || missing="$missing vim-nox"
command -v man >/dev/null 2>&1 || missing="$missing man-db"
# A file test counts the runtime's system calls with strace.
command -v strace >/dev/null 2>&1 || missing="$missing strace"
# The fuzz targets: clang with its libFuzzer and sanitizer runtimes.
command -v clang++ >/dev/null 2>&1 || missing="$missing clang"
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1 || missing="$missing libclang-rt-dev"
if [ -n "$missing" ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
fi
