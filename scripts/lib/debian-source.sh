# Fetching Debian source packages through a private APT configuration, shared by the
# scripts that build the Windows cross build's libraries (scripts/build-windows-deps,
# scripts/build-windows-isal and scripts/build-windows-xxhash). Sourced, not run.
#
# The configuration has only deb-src lines and lists and a cache of its own, so the
# system's APT state is never touched: apt checks the archive signatures against the
# system's trusted keyrings and the hashes of every file, and dpkg-source checks those
# hashes again when it unpacks.
#
# The sourcing script sets, before it calls these functions:
#   source_tool   its name, which starts every message
#   apt_dir       the folder of its private APT configuration and state
#   downloads     the folder the source packages are downloaded into (kept between runs)

source_say() { echo "$source_tool: $*"; }

source_fail() {
  echo "$source_tool: error: $*" >&2
  exit 1
}

# Runs a command with its output appended to LOG; on failure shows the log's end.
#   run_logged LOG COMMAND [ARGUMENTS...]
run_logged() {
  local log=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    echo "$source_tool: error: failed: ${*@Q}" >&2
    echo "--- last lines of $log ---" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
}

# apt-get with the private configuration.
apt_private() {
  apt-get -q \
    -o Dir::Etc::SourceList="$apt_dir/sources.list" \
    -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" \
    -o Dir::State="$apt_dir/state" \
    -o Dir::Cache="$apt_dir/cache" \
    "$@"
}

# Writes the private configuration's deb-src lines and reads the archive's lists.
#   update_source_lists LOG
update_source_lists() {
  local log=$1
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  [ -f "$keyring" ] || source_fail "$keyring is missing (package debian-archive-keyring)"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/state/lists/partial" \
    "$apt_dir/cache/archives/partial"
  cat >"$apt_dir/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
EOF
  run_logged "$log" apt_private update
}

# Downloads the source package NAME at VERSION into $downloads; apt skips the files it
# has already.
#   fetch_source NAME VERSION LOG
fetch_source() {
  local name=$1 version=$2 log=$3
  mkdir -p "$downloads"
  # As root, apt downloads as its unprivileged user, which must be able to write here.
  if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chown _apt "$downloads"
  fi
  if ! (cd "$downloads" && apt_private source --download-only "$name=$version") \
    >>"$log" 2>&1; then
    grep -E '^(E|W):' "$log" | tail -n 5 >&2 || true
    source_fail "cannot fetch the Debian source package $name $version from deb.debian.org" \
      "(see $log)"
  fi
}

# Unpacks the downloaded source package NAME at VERSION into the folder DEST, with
# Debian's patches applied.
#   unpack_source NAME VERSION DEST LOG
unpack_source() {
  local name=$1 version=$2 dest=$3 log=$4
  run_logged "$log" dpkg-source -x "$downloads/${name}_${version#*:}.dsc" "$dest"
}

# The digest of a build script's recipe: the script itself and these shared helpers,
# so that a change to either builds its results again.
#   recipe_digest SCRIPT
recipe_digest() {
  cat "$1" "${BASH_SOURCE[0]}" | sha256sum | cut -d' ' -f1
}
