#!/bin/sh
# The test container's backend behind the desktop Local Domain test's second
# domain, run by busybox `nc -ll -e` for each connection (standard input and
# output are the connection). It reads the request's head and answers by its
# path:
#   /ws    101 Switching Protocols, then echoes every byte back
#   /hold  nothing, ever (the process is a `sleep`, so that the test can end
#          one such exchange by killing one sleep)
#   /drip  200 with a length of 100, one byte a second until the file
#          /tmp/drip-release exists, then the rest at once
cr="$(printf '\r')"
read -r method path version || exit 0
while read -r line; do
  [ "$line" = "$cr" ] || [ -z "$line" ] && break
done
case "$path" in
  /ws*)
    printf 'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n'
    exec cat
    ;;
  /hold*)
    exec sleep 3600
    ;;
  /drip*)
    printf 'HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n'
    sent=0
    while [ "$sent" -lt 99 ] && [ ! -e /tmp/drip-release ]; do
      printf d
      sent=$((sent + 1))
      usleep 1000000
    done
    while [ "$sent" -lt 100 ]; do
      printf d
      sent=$((sent + 1))
    done
    ;;
  *)
    printf 'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n'
    ;;
esac
