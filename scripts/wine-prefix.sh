# Sourced by the scripts that run Windows programs under wine. start_wine_prefix
# makes a wine prefix of its own (about 700 MB) in a temporary folder, with no
# debug chatter and no prompts to install .NET or Gecko, and starts the wine
# server, persistent, before any .exe runs under a pipe: otherwise every start
# waits for it or hangs. stop_wine_prefix ends the server and removes the
# prefix; call it from the caller's EXIT trap.

start_wine_prefix() {
  zarvane_wine_prefix=$(mktemp -d "${TMPDIR:-/tmp}/zarvane-wine.XXXXXX")
  export WINEPREFIX=$zarvane_wine_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
  # wine stores Windows file names in the host locale's character set; without
  # a UTF-8 locale, Chinese and emoji names cannot be created.
  export LC_ALL=C.UTF-8
  wineserver -p
  wine cmd /c exit >/dev/null 2>&1 || true
}

stop_wine_prefix() {
  # Only a prefix made here: never one the caller's environment named.
  [ -n "${zarvane_wine_prefix:-}" ] || return 0
  wineserver -k 2>/dev/null || true
  rm -rf "$zarvane_wine_prefix"
}
