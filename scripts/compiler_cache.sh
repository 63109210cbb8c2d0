# Sourced by the build scripts: with ccache installed, compilers run through
# it (its cache lives in ccache's own folder, ~/.cache/ccache), so that a
# second build of the same sources compiles nothing again.
compiler_cache=()
if command -v ccache > /dev/null; then
  compiler_cache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
