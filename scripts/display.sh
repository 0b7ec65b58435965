# Sourced by the scripts that show windows: start_display starts a virtual
# display of its own (Xvfb on a free display number) with a window manager,
# so that new windows get the keyboard as on a desktop, and exports DISPLAY;
# stop_display ends both.  Needs xvfb, openbox and xdotool.
display_pids=""
start_display() {
  local file
  file=$(mktemp)
  exec 3>"$file"
  Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 >/dev/null 2>&1 &
  display_pids="$!"
  exec 3>&-
  for _ in $(seq 100); do [ -s "$file" ] && break; sleep 0.1; done
  [ -s "$file" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=:$(head -n 1 "$file")
  rm -f "$file"
  openbox >/dev/null 2>&1 &
  display_pids="$! $display_pids"
  sleep 0.5
}
stop_display() {
  local pid
  for pid in $display_pids; do kill "$pid" 2>/dev/null || true; done
  display_pids=""
}

# window CAPTION [TRIES]: the id of the visible window with exactly that
# caption, waiting for it (a tenth of a second per try).
window() {
  local id=""
  for _ in $(seq "${2:-300}"); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no window '$1' appeared" >&2
  return 1
}
# gone CAPTION: waits until no visible window has that caption.
gone() {
  for _ in $(seq 300); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  echo "the window '$1' did not close" >&2
  return 1
}
# shot ID FILE: a picture of the window with its frame, as a user sees it.
# The frame (the window manager's window that holds it, a child of the root)
# is taken from the screen, the window itself from its own contents: a
# capture of the screen can miss what Wine drew into a window.
shot() {
  local id=$1 frame=$1 parent root x y w h cx cy
  root=$(xwininfo -root | awk '/Window id:/ {print $4}')
  while :; do
    parent=$(xwininfo -tree -id "$frame" | awk '/Parent window id:/ {print $4}')
    [ "$parent" = "$root" ] && break
    frame=$parent
  done
  eval "$(xwininfo -id "$frame" | awk '/Absolute upper-left X/ {print "x=" $4} /Absolute upper-left Y/ {print "y=" $4}
    /Width:/ {print "w=" $2} /Height:/ {print "h=" $2}')"
  eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "cx=" $4} /Absolute upper-left Y/ {print "cy=" $4}')"
  xwd -silent -root | /usr/bin/convert xwd:- -crop "${w}x${h}+${x}+${y}" +repage "$2.frame.png"
  xwd -silent -id "$id" | /usr/bin/convert xwd:- "$2.window.png"
  /usr/bin/convert "$2.frame.png" "$2.window.png" -geometry "+$((cx - x))+$((cy - y))" -composite "$2"
  rm -f "$2.frame.png" "$2.window.png"
  echo "wrote $2"
}
