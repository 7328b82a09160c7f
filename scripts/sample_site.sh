# Sourced by scripts/demo and scripts/soak: the sample site laid out as a program folder on
# this machine's free ports. The sourcing script defines fail MESSAGE.

# A listening port from the first one given (the register's 2200 by default) that is free.
free_port() {
  local port=${1:-2200}
  while [ -n "$(ss -Hltn "sport = :$port")" ]; do
    port=$((port + 1))
  done
  echo "$port"
}

# The sample site in the (empty) folder SITE with the programs built in BUILD_DIR. The stand-in
# host library is never copied: with it the display would wait for a host.
copy_sample_site() {
  local site=$1 build_dir=$2 entry
  mkdir -p "$site"
  for entry in samples/*; do
    case "${entry##*/}" in
      CMakeLists.txt | README.md | tests) ;;
      *) cp -r "$entry" "$site/" ;;
    esac
  done
  cp "$build_dir/shell/PELK" "$site/"
  cp "$build_dir/rwd_module/rwd_module" "$site/rwd_module/"
}

# The NewPOS 6 file receiver on a free port (archive_port), in the definition's Newpos6 element
# (made when the definition has none).
add_archive_receiver() {
  local definition=$1
  archive_port=$(free_port 2400)
  local receiver="<ImagesArchiveReceiver Port=\"$archive_port\"/>"
  if grep -q "<Newpos6>" "$definition"; then
    sed -i "s|<Newpos6>|<Newpos6>\n    $receiver|" "$definition"
  else
    sed -i "s|</POS>|  <Newpos6>$receiver</Newpos6>\n</POS>|" "$definition"
  fi
  grep -qF "$receiver" "$definition" || fail "cannot add the file receiver"
}

# The command channel (command_port) and the active web control (http_port) of the site's
# plq.ini on free ports, and the blackout switched off, so that the lane looks the same at any
# hour.
set_site_ports_and_hours() {
  local site=$1
  command_port=$(free_port 2500)
  sed -i -E "/^\[PLQCommander\]/,/^\[/ s/^Port=.*/Port=$command_port/" "$site/plq.ini"
  grep -q "^Port=$command_port\$" "$site/plq.ini" || fail "cannot set the command channel's port"
  http_port=$(free_port 8081)
  sed -i -E "/^\[HTTP\]/,/^\[/ { s/^Active=.*/Active=true/; s/^Port=.*/Port=$http_port/ }" \
    "$site/plq.ini"
  grep -q "^Port=$http_port\$" "$site/plq.ini" || fail "cannot set the web control's port"
  sed -i -E 's/(<BlackOut [^>]*Stop=")[0-9]*(")/\10000\2/' "$site/skins/skin_100/config.xml"
  grep -q 'Stop="0000"' "$site/skins/skin_100/config.xml" || fail "cannot switch the blackout off"
}

# Every byte but the unreserved ones percent-encoded, as a request parameter.
url_encode() {
  local LC_ALL=C text=$1 encoded= c i
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case "$c" in
      [A-Za-z0-9._~-]) encoded+=$c ;;
      *) printf -v c '%%%02X' "'$c" && encoded+=$c ;;
    esac
  done
  echo "$encoded"
}

# The line that the display logs (at Verbose 3) when its screen state changes.
state_change() {
  echo "State changed on setState from $1 to $2"
}
