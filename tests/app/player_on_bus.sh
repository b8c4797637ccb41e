# Sourced by the desktop tests once the session bus is up: the player's
# media-control (MPRIS) names, call METHOD ARGS... on its object, and get
# PROPERTY for a property of its Player interface without the GVariant dress.
name=org.mpris.MediaPlayer2.eqplayer
path=/org/mpris/MediaPlayer2
iface=org.mpris.MediaPlayer2.Player
call() { gdbus call --session -t 20 -d $name -o $path -m "$@"; }
get() {
  call org.freedesktop.DBus.Properties.Get $iface "$1" 2>/dev/null |
    sed -e "s/^(<//" -e "s/>,)\$//" -e "s/^'\(.*\)'\$/\1/"
}
