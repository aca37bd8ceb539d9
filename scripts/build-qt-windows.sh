#!/usr/bin/env bash
# Qt 6.4.2 for 64-bit Windows (MinGW-w64, GCC 12 with POSIX threads), the prefix the `windows` preset
# builds against, made on Debian 12:
#
#   scripts/build-qt-windows.sh                        build it from Debian's Qt sources (1 to 2 hours on 2 cores)
#   scripts/build-qt-windows.sh --from-archive FILE    unpack an archive of such a prefix instead (seconds),
#                                                      after checking FILE against the SHA256SUMS beside it
#   scripts/build-qt-windows.sh --sql                  add Qt SQL with its SQLite plugin to the prefix:
#                                                      SQLite cross-built from Debian's source, qtbase
#                                                      configured with Qt SQL and only its targets built
#   ... --archive-to FILE                              afterwards pack the prefix into FILE (.tar.xz) and
#                                                      write its checksum into SHA256SUMS beside it
#
# Options: --prefix DIR (default /opt/qt-6.4.2-mingw64, the place the archive was built for; elsewhere
# works too, see cmake/qt-windows-toolchain.cmake), --work DIR (sources, builds and logs; default
# ~/.cache/mv61q-qt-windows; a build that stopped goes on from where it was), --checksums FILE (for
# --from-archive; default SHA256SUMS beside the archive), --jobs N (default: the number of cores).
#
# Sources come from Debian's archive through a private deb-src list (the machine's apt setup is left as
# it is). Debian's archive may refuse the tarballs of qtserialport, qtserialbus and qtcharts; then put
# <module>-everywhere-src-6.4.2.tar.xz (the upstream release, which is what Debian's orig tarball holds)
# into WORK/src, or name git clones with the v6.4.2 tag in QT_SRC_GIT_MIRRORS="dir ...".
# The host Qt tools (moc, rcc, uic, lrelease) are Debian's Qt 6.4.2 (scripts/setup-debian.sh installs them).
set -Eeuo pipefail

QT_VERSION=6.4.2
PREFIX=/opt/qt-$QT_VERSION-mingw64
WORK=${HOME:-/root}/.cache/mv61q-qt-windows
ARCHIVE=""
CHECKSUMS=""
ARCHIVE_TO=""
SQL=0
JOBS=$(nproc)
MODULES=(qtbase qtserialport qtserialbus qtcharts)

usage() { awk 'NR > 1 && !/^#/ {exit} NR > 1 {sub(/^# ?/, ""); print}' "$0"; exit "${1:-0}"; }
while [ $# -gt 0 ]; do
    case $1 in
        --prefix) PREFIX=$2; shift 2 ;;
        --work) WORK=$2; shift 2 ;;
        --from-archive) ARCHIVE=$2; shift 2 ;;
        --checksums) CHECKSUMS=$2; shift 2 ;;
        --sql) SQL=1; shift ;;
        --archive-to) ARCHIVE_TO=$2; shift 2 ;;
        --jobs) JOBS=$2; shift 2 ;;
        -h|--help) usage 0 ;;
        *) echo "build-qt-windows.sh: unknown argument '$1'" >&2; usage 2 >&2 ;;
    esac
done
PREFIX=$(realpath -m "$PREFIX")
WORK=$(realpath -m "$WORK")

say() { printf 'build-qt-windows: %s\n' "$*" >&2; }
die() { say "error: $*"; exit 1; }
# Runs a step with its output in a log; on failure the log's end is shown.
logged() {
    local log=$1; shift
    local started=$SECONDS
    if ! "$@" >"$log" 2>&1; then
        tail -n 30 "$log" >&2
        die "failed: $* (log: $log)"
    fi
    say "  done in $((SECONDS - started)) s"
}

# ------------------------------------------------------------------ an archive of a finished prefix
install_archive() {
    local archive checksums sum expected name stamp
    archive=$(realpath "$1")
    [ -f "$archive" ] || die "no archive at $1"
    checksums=${CHECKSUMS:-$(dirname "$archive")/SHA256SUMS}
    [ -f "$checksums" ] || die "no checksum file for $archive (expected $checksums; --checksums FILE names another)"
    name=$(basename "$archive")
    # The line of this file name only: a checksum file may list several archives.
    expected=$(awk -v n="$name" '{f=$2; sub(/^\*/, "", f)} f == n {print $1}' "$checksums")
    [ -n "$expected" ] || die "$checksums lists no checksum for $name"
    sum=$(sha256sum "$archive" | cut -d' ' -f1)
    [ "$sum" = "$expected" ] || die "$name does not match its checksum in $checksums (got $sum, expected $expected)"
    stamp=$PREFIX/.mv61q-archive-sha256
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sum" ] && [ -f "$PREFIX/lib/cmake/Qt6/qt.toolchain.cmake" ]; then
        say "$PREFIX already holds $name"
        return
    fi
    # Only a Qt prefix (or nothing) is replaced: a mistyped --prefix must not cost a folder.
    if [ -e "$PREFIX" ] && [ -n "$(ls -A "$PREFIX" 2>/dev/null)" ] && [ ! -f "$PREFIX/lib/cmake/Qt6/qt.toolchain.cmake" ]; then
        die "$PREFIX exists and holds no Qt: it is not replaced (name an empty or new folder, or a Qt prefix)"
    fi
    say "unpacking $name (checksum matches) into $PREFIX"
    local unpack
    mkdir -p "$(dirname "$PREFIX")"
    unpack=$(mktemp -d "$(dirname "$PREFIX")/.qt-windows.XXXXXX")
    trap 'rm -rf "$unpack"' EXIT
    tar -C "$unpack" -xJf "$archive"
    local top
    top=$(find "$unpack" -mindepth 1 -maxdepth 1 -type d)
    [ "$(printf '%s\n' "$top" | wc -l)" = 1 ] && [ -f "$top/lib/cmake/Qt6/qt.toolchain.cmake" ] \
        || die "$name does not hold one Qt prefix folder"
    printf '%s\n' "$sum" > "$top/.mv61q-archive-sha256"
    rm -rf "$PREFIX"
    mv "$top" "$PREFIX"
    rm -rf "$unpack"
    trap - EXIT
}

# ------------------------------------------------------------------ building from source
TOOLCHAIN=$(realpath "$(dirname "$0")/../cmake/mingw-w64-x86_64.cmake")
SRC=$WORK/src
BUILD=$WORK/build
LOGS=$WORK/logs
STAMPS=$WORK/stamps

check_tools() {
    local tool
    for tool in x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-g++-posix cmake ninja perl xz apt-get dpkg-source; do
        command -v "$tool" >/dev/null || die "missing $tool (scripts/setup-debian.sh installs what is needed)"
    done
    grep -q "PACKAGE_VERSION \"$QT_VERSION\"" /usr/lib/x86_64-linux-gnu/cmake/Qt6/Qt6ConfigVersionImpl.cmake 2>/dev/null \
        || die "the host Qt must be $QT_VERSION (Debian 12's qt6-base-dev, qt6-base-dev-tools)"
}

# apt-get with a deb-src list of its own, so that the machine's sources stay as they are.
private_apt() {
    local lists=$WORK/apt/lists
    mkdir -p "$lists/partial"
    if [ ! -f "$WORK/apt/src.list" ]; then
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
            > "$WORK/apt/src.list"
    fi
    apt-get -o Dir::Etc::SourceList="$WORK/apt/src.list" -o Dir::Etc::SourceParts=/dev/null \
        -o Dir::State::Lists="$lists" "$@"
}

debian_package() {
    case $1 in
        qtbase) echo qt6-base ;; qtserialport) echo qt6-serialport ;;
        qtserialbus) echo qt6-serialbus ;; qtcharts) echo qt6-charts ;; sqlite) echo sqlite3 ;;
    esac
}

source_dir() { # the unpacked source of a module, if there is one
    local d
    for d in "$SRC/$(debian_package "$1")-"[0-9]* "$SRC/$1-everywhere-src-$QT_VERSION"; do
        [ -f "$d/CMakeLists.txt" ] || [ -f "$d/configure" ] && { echo "$d"; return 0; }
    done
    return 1
}

get_source() {
    local module=$1 package tarball mirror repo
    source_dir "$module" >/dev/null && return 0
    package=$(debian_package "$module")
    mkdir -p "$SRC"
    say "getting the source of $module (Debian's $package)"
    [ -d "$WORK/apt/lists" ] && [ -n "$(ls "$WORK/apt/lists" 2>/dev/null | grep -v partial)" ] \
        || private_apt update -qq >"$LOGS/apt-update.log" 2>&1 || true
    (cd "$SRC" && private_apt source -qq "$package") >"$LOGS/source-$module.log" 2>&1 || true
    source_dir "$module" >/dev/null && return 0
    [ "$module" = qtbase ] || [ "$module" = sqlite ] && die "could not get Debian's $package source (see $LOGS/source-$module.log)"
    tarball=$SRC/$module-everywhere-src-$QT_VERSION.tar.xz
    if [ ! -s "$tarball" ]; then
        for mirror in ${QT_SRC_GIT_MIRRORS:-}; do
            for repo in "$mirror/$module.git" "$mirror/$module"; do
                if git -C "$repo" rev-parse -q --verify "refs/tags/v$QT_VERSION^{commit}" >/dev/null 2>&1; then
                    git -C "$repo" archive --format=tar --prefix="$module-everywhere-src-$QT_VERSION/" "v$QT_VERSION" \
                        | xz -T"$JOBS" > "$tarball.part" && mv "$tarball.part" "$tarball"
                    break 2
                fi
            done
        done
    fi
    [ -s "$tarball" ] || die "no source of $module: Debian's archive refused it (see $LOGS/source-$module.log); put $tarball there, or name a git clone in QT_SRC_GIT_MIRRORS"
    tar -C "$SRC" -xf "$tarball"
    source_dir "$module" >/dev/null || die "$tarball did not unpack to $SRC/$module-everywhere-src-$QT_VERSION"
}

QTBASE_FLAGS=(
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    # FEATURE_opengl=OFF alone leaves dynamic GL on, and the Windows platform plugin then fails to compile.
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_opengl_dynamic=OFF -DFEATURE_dynamicgl=OFF
    -DFEATURE_dbus=OFF -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_pkg_config=OFF -DFEATURE_vulkan=OFF
    # Qt's own copies of these, or the MinGW zlib package would be picked up.
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_pcre2=OFF
    # Debian's source drops wintab.h, which tablet events need on Windows.
    -DFEATURE_tabletevent=OFF
    # Direct2D stays on: without it Qt6PrintSupport fails to link (the DirectWrite font engine goes too).
    -DFEATURE_direct2d1_1=OFF -DFEATURE_androiddeployqt=OFF
)

# Qt SQL: off in the plain prefix (Debian's source drops Qt's copy of SQLite); with --sql, on, with the
# SQLite plugin only, against the SQLite cross-built into PREFIX/sqlite.
sql_flags() {
    if [ "$SQL" = 1 ]; then
        echo -DFEATURE_sql=ON -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON \
            -DFEATURE_sql_odbc=OFF -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF \
            -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF \
            -DSQLite3_INCLUDE_DIR="$PREFIX/sqlite/include" -DSQLite3_LIBRARY="$PREFIX/sqlite/lib/libsqlite3.a"
    else
        echo -DFEATURE_sql=OFF
    fi
}

stamp() { [ -e "$STAMPS/$1" ]; }
done_stamp() { mkdir -p "$STAMPS"; touch "$STAMPS/$1"; }

build_module() {
    local module=$1 src dir
    stamp "$module.installed" && { say "$module: installed before"; return 0; }
    get_source "$module"
    src=$(source_dir "$module")
    dir=$BUILD/$module
    mkdir -p "$dir"
    if [ ! -f "$dir/build.ninja" ]; then
        say "$module: configuring"
        if [ "$module" = qtbase ]; then
            # shellcheck disable=SC2046 # sql_flags gives separate arguments
            logged "$LOGS/$module-configure.log" nice cmake -G Ninja -S "$src" -B "$dir" "${QTBASE_FLAGS[@]}" $(sql_flags)
        else
            logged "$LOGS/$module-configure.log" nice "$PREFIX/bin/qt-cmake" -G Ninja -S "$src" -B "$dir" \
                -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
                -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
        fi
    fi
    say "$module: building with $JOBS jobs (log: $LOGS/$module-build.log)"
    logged "$LOGS/$module-build.log" nice ninja -C "$dir" -j"$JOBS"
    logged "$LOGS/$module-install.log" cmake --install "$dir"
    done_stamp "$module.installed"
}

# SQLite as one C file (the amalgamation, made with the host's tclsh), compiled with the cross compiler
# into a static library in PREFIX/sqlite, with the options Qt's own copy of SQLite is built with.
build_sqlite() {
    stamp sqlite.installed && [ -f "$PREFIX/sqlite/lib/libsqlite3.a" ] && return 0
    command -v tclsh >/dev/null || die "making SQLite's amalgamation needs tclsh (Debian: tcl)"
    get_source sqlite
    local src dir
    src=$(source_dir sqlite)
    dir=$BUILD/sqlite
    mkdir -p "$dir"
    say "sqlite: making the amalgamation and cross-compiling it"
    [ -f "$dir/sqlite3.c" ] || logged "$LOGS/sqlite-amalgamation.log" \
        bash -c "cd '$dir' && '$src/configure' --disable-tcl >/dev/null && make sqlite3.c"
    logged "$LOGS/sqlite-build.log" nice x86_64-w64-mingw32-gcc-posix -O2 -c "$dir/sqlite3.c" -o "$dir/sqlite3.o" \
        -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_OMIT_COMPLETE -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS \
        -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_THREADSAFE=1
    mkdir -p "$PREFIX/sqlite/include" "$PREFIX/sqlite/lib"
    x86_64-w64-mingw32-gcc-ar-posix rcs "$PREFIX/sqlite/lib/libsqlite3.a" "$dir/sqlite3.o"
    cp "$dir/sqlite3.h" "$src/src/sqlite3ext.h" "$PREFIX/sqlite/include/" 2>/dev/null \
        || cp "$dir/sqlite3.h" "$PREFIX/sqlite/include/"
    done_stamp sqlite.installed
}

# Qt SQL added to a finished prefix: qtbase configured as the prefix was, with Qt SQL on, and only the
# Sql module and the SQLite plugin built (Qt Core comes with them) and installed.
add_sql_to_prefix() {
    stamp sql.installed && [ -f "$PREFIX/bin/Qt6Sql.dll" ] && { say "Qt SQL: installed before"; return 0; }
    build_sqlite
    get_source qtbase
    local src dir
    src=$(source_dir qtbase)
    dir=$BUILD/qtbase-sql
    mkdir -p "$dir"
    if [ ! -f "$dir/build.ninja" ]; then
        say "qtbase with Qt SQL: configuring"
        # shellcheck disable=SC2046
        logged "$LOGS/qtbase-sql-configure.log" nice cmake -G Ninja -S "$src" -B "$dir" "${QTBASE_FLAGS[@]}" $(sql_flags)
    fi
    say "qtbase with Qt SQL: building Sql and the SQLite plugin (log: $LOGS/qtbase-sql-build.log)"
    logged "$LOGS/qtbase-sql-build.log" nice ninja -C "$dir" -j"$JOBS" Sql QSQLiteDriverPlugin
    say "qtbase with Qt SQL: installing Sql and its plugin"
    logged "$LOGS/qtbase-sql-install.log" bash -c "
        for part in src/sql src/plugins/sqldrivers; do
            cmake -P '$dir/'\$part/cmake_install.cmake || exit 1
        done"
    done_stamp sql.installed
}

if [ -n "$ARCHIVE" ]; then
    install_archive "$ARCHIVE"
    if [ "$SQL" = 1 ]; then
        mkdir -p "$LOGS"
        check_tools
        add_sql_to_prefix
    fi
else
    mkdir -p "$LOGS"
    check_tools
    [ "$SQL" = 1 ] && build_sqlite
    for module in "${MODULES[@]}"; do
        build_module "$module"
    done
    # Qt's toolchain file loads the one it was built with by its path; a copy stays with the prefix.
    install -m 644 "$TOOLCHAIN" "$PREFIX/lib/cmake/Qt6/mingw-w64-x86_64-toolchain.cmake"
fi
if [ -n "$ARCHIVE_TO" ]; then
    ARCHIVE_TO=$(realpath -m "$ARCHIVE_TO")
    say "packing $PREFIX into $ARCHIVE_TO"
    tar -C "$(dirname "$PREFIX")" --exclude=.mv61q-archive-sha256 -cf - "$(basename "$PREFIX")" | xz -T"$JOBS" -9 >"$ARCHIVE_TO.part"
    mv "$ARCHIVE_TO.part" "$ARCHIVE_TO"
    (cd "$(dirname "$ARCHIVE_TO")" && sha256sum "$(basename "$ARCHIVE_TO")" >SHA256SUMS)
fi
say "Qt for Windows in $PREFIX; build with: MV61Q_QT_WINDOWS=$PREFIX cmake --preset windows && cmake --build build-windows"
