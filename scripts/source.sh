# shellcheck shell=bash disable=SC2034
# Sourced by the release and check scripts: where the source comes from,
# a git checkout or an unpacked source archive (scripts/release.sh's
# kaiten-VERSION.tar.gz), and what it holds.
#   source_info TOP      sets source_from (git or archive), source_commit
#                        and source_time (the commit's, seconds since 1970);
#                        fails, saying why, when TOP is neither
#   source_files TOP     the source's files, one path a line, sorted
#   source_export TOP DIR        copies them into DIR
#   source_archive TOP PREFIX    writes them as a tar to stdout, under PREFIX

# TOP is a checkout only when it is the top of a work tree with a commit: an
# archive unpacked inside some other repository is still an archive.
source_is_git() {
  local toplevel
  toplevel=$(git -C "$1" rev-parse --show-toplevel 2>/dev/null) || return 1
  [ "$(cd "$toplevel" && pwd -P)" = "$(cd "$1" && pwd -P)" ] &&
    git -C "$1" rev-parse --verify -q HEAD >/dev/null
}

source_info() {
  if command -v git >/dev/null && source_is_git "$1"; then
    source_from=git
    read -r source_commit source_time < <(git -C "$1" log -1 --format='%H %ct')
    return 0
  fi
  source_from=archive
  local stamp
  stamp=$(grep -v '^#' "$1/scripts/source-commit" 2>/dev/null | tail -1)
  if [[ ! "$stamp" =~ ^[0-9a-f]{40}\ [0-9]+$ ]]; then
    echo "$1 is no git checkout with a commit, and no source archive" \
         "(scripts/source-commit holds no commit)" >&2
    return 1
  fi
  read -r source_commit source_time <<<"$stamp"
}

# In an archive: every file but what builds and tests leave beside the
# source, the same that the .gitignore files name.
source_files() {
  if [ "$source_from" = git ]; then
    git -C "$1" ls-files | LC_ALL=C sort
  else
    (cd "$1" && find . \( -name .git -o -name 'build*' -type d -o -name node_modules -type d \
                          -o -path ./dist -o -path ./out \) -prune \
                       -o \( -type f -o -type l \) ! -name '*.png.actual' -print |
       sed 's,^\./,,' | LC_ALL=C sort)
  fi
}

# What git archive would give: in a checkout the commit (HEAD), whatever
# is changed in the work tree; in an archive its files as they are.
source_export() {
  mkdir -p "$2"
  if [ "$source_from" = git ]; then
    git -C "$1" archive --format=tar HEAD | tar -x -C "$2"
  else
    source_files "$1" | tar -C "$1" -c -f - --no-recursion -T - | tar -x -C "$2"
  fi
}

# The archive of a checkout is git archive's; that of an archive is packed
# again by tar, in name order, with the commit's time and no owners, so it
# is the same for the same files wherever they were unpacked.
source_archive() {
  if [ "$source_from" = git ]; then
    git -C "$1" archive --format=tar --prefix="$2" HEAD
  else
    source_files "$1" |
      tar -C "$1" -c -f - --no-recursion -T - --format=pax --sort=name \
        --transform="s,^,$2,S" --mtime="@$source_time" \
        --owner=0 --group=0 --numeric-owner --mode='u+rw,go+r,go-w' \
        --pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime
  fi
}
