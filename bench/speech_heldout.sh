#!/bin/bash
# The held-out corpus of speech_bench: voices, sentences and sounds that no setting of the
# recogniser was chosen on. Other engines (flite's four voices, festival's kal_diphone, ked_diphone
# and cmu_us_slt_arctic_hts; each at three stretches of its durations but the HTS voice), espeak-ng
# voices and variants the calibration never heard, new sentences, babble of those voices,
# music and knocks of other kinds. Written as 8 kHz A-law into the folder given, named
# "<corpus>_<word>_<take>.wav" as the rest of the corpus:
#   hoen_<yes|no>_<voice>      English answers          hode_<ja|nein>_<voice>  German answers
#   hoenh_<yes|no>_<voice>     "uh" 0.2 s before them   hodeh_<ja|nein>_<voice> "äh" before them
#   hosen_s<n>_<voice>         English sentences        hosde_s<n>_<voice>      German sentences
#   hobab_b<n>_<mix>           babble of 3 to 5 voices  homus_m<n>_<kind>       music
#   hoknk_k<n>_<kind>          knocks and thumps
# With --calibration it writes instead answers by voices of no held-out recording, which widen
# the calibration half to kinds of voice the bench's own two lack (whispered, other variants
# and dialects, flite's kal16, a slower speed of 100 words a minute): cwen_<yes|no>_<voice>,
# cwde_<ja|nein>_<voice>, the same voices 0.2 s after their "uh" or "äh":
# cwenh_<yes|no>_<voice>, cwdeh_<ja|nein>_<voice>, the English ones with lower resonances:
# cwenl_<yes|no>_<voice>-<shift>, the voices speaking flat: cwenm_<yes|no>_<voice>, cwdem_<ja|nein>_<voice>,
# and music of other kinds: cwmus_c<n>_<kind>.
# Needs espeak-ng, sox, flite and festival (text2wave with festvox-kallpc8k, festvox-kdlpc16k and
# festvox-us-slt-hts); a voice whose engine is missing is left out with a note on stderr.
set -u
out=${1:?usage: speech_heldout.sh <folder> [--calibration]}
mkdir -p "$out"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/heldout.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

have() { command -v "$1" >/dev/null 2>&1; }
# say <engine:voice> <text> <wav>: the text spoken, any rate, mono.
say() {
    local engine=${1%%:*} voice=${1#*:}
    case $engine in
    espeak) espeak-ng -v "$voice" -s "${SPEED:-150}" -w "$3" "$2" ;;
    flite) flite -voice "$voice" --setf duration_stretch="${STRETCH:-1}" -t "$2" -o "$3" ;;
    festival) echo "$2" | text2wave -o "$3" -eval "(voice_$voice)" \
        -eval "(Parameter.set 'Duration_Stretch ${STRETCH:-1})" 2>/dev/null ;;
    esac
    [ -s "$3" ]  # text2wave says nothing of a voice it lacks
}
# A festival voice is there when its folder is (festival loads nothing else to tell).
have_festival_voice() { [ -n "$(find /usr/share/festival/voices -maxdepth 2 -name "$1" 2>/dev/null)" ]; }
# to8k <in> <out> [effects...]: 8 kHz A-law, as a line carries it.
to8k() {
    local in=$1 o=$2
    shift 2
    sox -D "$in" -r 8000 -c 1 -e a-law "$o" "$@"
}

en_voices=(espeak:en-029+m4 espeak:en-gb-x-rp+f1 espeak:en-gb-x-gbclan+m6 espeak:en-gb-x-gbcwmd+klatt2
           espeak:en-us-nyc+m7 espeak:en+whisperf espeak:en+Andy espeak:en+edward)
have flite && en_voices+=(flite:kal flite:awb flite:rms flite:slt) || echo "flite missing: its voices left out" >&2
if have text2wave; then
    for v in kal_diphone ked_diphone cmu_us_slt_arctic_hts; do
        have_festival_voice "$v" && en_voices+=("festival:$v") || echo "festival voice $v missing: left out" >&2
    done
else
    echo "festival missing: its voices left out" >&2
fi
de_voices=(espeak:de+m4 espeak:de+m6 espeak:de+f1 espeak:de+klatt3 espeak:de+m7 espeak:de+Andrea espeak:de+robert)

# Answers, each voice at three speeds where the engine has speeds (espeak-ng), once otherwise.
answers() {  # <prefix> <hesitation or ""> <voices...> -- <words...>
    local prefix=$1 hes=$2
    shift 2
    local voices=() words=()
    while [ "$1" != -- ]; do voices+=("$1"); shift; done
    shift
    words=("$@")
    for v in "${voices[@]}"; do
        # espeak-ng at its speeds (words a minute), flite and festival at stretches of their
        # durations (festival's HTS voice takes none).
        local speeds=(${STRETCHES:-0.85 1 1.3})
        [ "${v%%:*}" = espeak ] && speeds=(${SPEEDS:-120 160 200})
        [ "${v#*:}" = cmu_us_slt_arctic_hts ] && speeds=(1)
        for s in "${speeds[@]}"; do
            for w in "${words[@]}"; do
                local name=${v#*:}
                name=${name//+/-}
                name=${name//_/-}_${v%%:*}
                if [ "${v%%:*}" = espeak ]; then name=${name}_$s; else name=${name}_s${s//./}; fi
                SPEED=$s STRETCH=$s say "$v" "$w" "$tmp/w.wav" || continue
                if [ -n "$hes" ]; then
                    SPEED=$s STRETCH=$s say "$v" "$hes" "$tmp/h.wav" || continue
                    sox -D "$tmp/h.wav" -r 16000 -c 1 "$tmp/h16.wav" silence 1 0.01 0.5% reverse silence 1 0.01 0.5% reverse
                    sox -D "$tmp/w.wav" -r 16000 -c 1 "$tmp/w16.wav" silence 1 0.01 0.5%
                    sox -D "$tmp/h16.wav" -p pad 0 0.2 | sox -D - "$tmp/w16.wav" "$tmp/hw.wav"
                    to8k "$tmp/hw.wav" "$out/${prefix}_${w}_${name}.wav"
                else
                    to8k "$tmp/w.wav" "$out/${prefix}_${w}_${name}.wav"
                fi
            done
        done
    done
}
if [ "${2:-}" = --calibration ]; then
    cal_en=(espeak:en+whisper espeak:en+f2 espeak:en+m3 espeak:en-us+klatt4 espeak:en-gb-scotland+f4
            espeak:en+Gene espeak:en+Storm espeak:en-gb-x-rp+Lee)
    have flite && cal_en+=(flite:kal16) || echo "flite missing: its voice left out" >&2
    cal_de=(espeak:de+whisper espeak:de+f2 espeak:de+m3 espeak:de+klatt4 espeak:de+f4 espeak:de+Gene espeak:de+Storm)
    # A slower take beside the held-out speeds: how a confidence holds for slow answers is set here.
    # flite's kal16 once, at its own durations: the stretches are the held-out half's.
    SPEEDS="100 120 160 200" STRETCHES=1 answers cwen "" "${cal_en[@]}" -- yes no
    SPEEDS="100 120 160 200" answers cwde "" "${cal_de[@]}" -- ja nein
    # The same voices after a hesitation, as the held-out "uh" and "äh" takes are made.
    STRETCHES=1 answers cwenh "uh" "${cal_en[@]}" -- yes no
    answers cwdeh "äh" "${cal_de[@]}" -- ja nein
    # The English espeak-ng voices with lower resonances, as a longer vocal tract has them: their
    # pitch shifted down with the formants (2 and 3.5 semitones) or played slower (0.88, 0.8).
    for v in "${cal_en[@]}"; do
        [ "${v%%:*}" = espeak ] || continue
        for s in 120 170; do
            for w in yes no; do
                SPEED=$s say "$v" "$w" "$tmp/w.wav" || continue
                for shift in "pitch -200" "pitch -350" "speed 0.88" "speed 0.8"; do
                    name=${v#*:}
                    read -ra effect <<<"$shift"
                    to8k "$tmp/w.wav" "$out/cwenl_${w}_${name//+/-}-${shift// /}_espeak_$s.wav" "${effect[@]}" norm -3
                done
            done
        done
    done
    # The same voices speaking flat, as a monotone voice does: espeak-ng's pitch range cut to 0, 10
    # and 25 % (SSML prosody), at 120 and 170 words a minute, and flite's kal16 with its pitch
    # contour flattened (no or little spread of its target pitch).
    for v in "${cal_en[@]}" "${cal_de[@]}"; do
        [ "${v%%:*}" = espeak ] && [ "${v#*:}" != en+whisper ] && [ "${v#*:}" != de+whisper ] || continue
        prefix=cwenm words=(yes no)
        case ${v#*:} in de+*) prefix=cwdem words=(ja nein) ;; esac
        for r in 0 10 25; do
            for s in 120 170; do
                for w in "${words[@]}"; do
                    name=${v#*:}
                    espeak-ng -m -v "${v#*:}" -s "$s" -w "$tmp/w.wav" "<speak><prosody range=\"$r%\">$w</prosody></speak>" &&
                        to8k "$tmp/w.wav" "$out/${prefix}_${w}_${name//+/-}-range${r}_espeak_$s.wav"
                done
            done
        done
    done
    if have flite; then
        for spread in 0 3; do
            for w in yes no; do
                flite -voice kal16 --setf int_f0_target_stddev=$spread -t "$w" -o "$tmp/w.wav" &&
                    to8k "$tmp/w.wav" "$out/cwenm_${w}_kal16-spread${spread}_flite.wav"
            done
        done
    fi
    # Music of kinds the bench's own lacks, none of it a held-out piece: chord progressions
    # of plucked strings in other keys and lengths, a strum, chords of other timbres, and
    # melodies with vibrato (a tone whose pitch swings about 2 % five or six times a second).
    c=0
    # -R: noise (a drum's burst) drawn alike on every build, so that each piece is one recording.
    calmusic() {
        c=$((c + 1))
        sox -R -D -n -r 8000 -c 1 -e a-law "$out/cwmus_c${c}_$1.wav" "${@:2}"
    }
    calmusic pluckchords synth 0.45 pluck D3 pluck F#3 pluck A3 : synth 0.45 pluck B2 pluck D3 pluck F#3 : synth 0.45 pluck G2 pluck B2 pluck D3 : synth 0.45 pluck A2 pluck C#3 pluck E3 norm -16
    calmusic pluckslow synth 0.9 pluck E3 pluck G#3 pluck B3 : synth 0.9 pluck C#3 pluck E3 pluck G#3 : synth 0.9 pluck A2 pluck C#3 pluck E3 norm -12
    calmusic plucktwo synth 0.7 pluck Bb2 pluck F3 : synth 0.7 pluck Eb3 pluck Bb3 : synth 0.7 pluck F3 pluck C4 norm -14
    calmusic strum synth 1.6 pluck E2 pluck B2 pluck E3 pluck G#3 pluck B3 delay 0 0.02 0.04 0.06 0.08 norm -14
    calmusic squarechords synth 0.5 square D4 square F#4 square A4 : synth 0.5 square G4 square B4 square D5 gain -12 lowpass 2000 norm -16
    calmusic sawchords synth 0.6 sawtooth C3 sawtooth Eb3 sawtooth G3 : synth 0.6 sawtooth Ab2 sawtooth C3 sawtooth Eb3 gain -12 lowpass 1800 norm -16
    # vibrato <wave> <notes in Hz> <swings a second> <swings a note>: each note swept 2 % up and
    # down.
    vibrato() {
        local args=() half n f
        half=$(awk "BEGIN { print 0.5 / $3 }")
        for f in $2; do
            local lo hi
            lo=$(awk "BEGIN { print $f * 0.98 }") hi=$(awk "BEGIN { print $f * 1.02 }")
            for ((n = 0; n < $4; n++)); do
                args+=(synth "$half" "$1" "$lo:$hi" : synth "$half" "$1" "$hi:$lo" :)
            done
        done
        unset 'args[${#args[@]}-1]'
        echo "${args[@]}"
    }
    for f in 196 262 330; do
        for rate in 5 6; do
            # shellcheck disable=SC2046
            calmusic vibrato${f}r$rate $(vibrato sawtooth $f $rate 8) gain -12 lowpass 2500 norm -14
        done
    done
    # shellcheck disable=SC2046
    calmusic vibratotune $(vibrato triangle "392 330 262 294" 5.5 2) norm -14
    # Plucked chord progressions whose strings ring longer (a sustain of 80 and 95 %): on a line
    # of digital silence the front end cut such music into pieces, and the last chord's decay,
    # with too few voiced frames for the gate's pitch, was heard as a whispered word.
    calmusic pluckring synth 0.5 pluck D3 0 0 80 pluck F#3 0 0 80 pluck A3 0 0 80 : synth 0.5 pluck B2 0 0 80 pluck D3 0 0 80 pluck F#3 0 0 80 : synth 0.5 pluck E3 0 0 80 pluck G3 0 0 80 pluck B3 0 0 80 : synth 0.5 pluck A2 0 0 80 pluck C#3 0 0 80 pluck E3 0 0 80 norm -16
    calmusic pluckringlong synth 0.5 pluck E3 0 0 95 pluck G#3 0 0 95 pluck B3 0 0 95 : synth 0.5 pluck C#3 0 0 95 pluck E3 0 0 95 pluck G#3 0 0 95 : synth 0.5 pluck A2 0 0 95 pluck C#3 0 0 95 pluck E3 0 0 95 : synth 0.5 pluck B2 0 0 95 pluck D#3 0 0 95 pluck F#3 0 0 95 norm -16
    # Plucked chords at other tempi, registers and sustains, of four strings, muted, arpeggiated
    # (the strings one after another), in an uneven rhythm, over a ringing bass.
    calmusic pluckfast synth 0.3 pluck C4 pluck E4 pluck G4 : synth 0.3 pluck A3 pluck C4 pluck E4 : synth 0.3 pluck F3 pluck A3 pluck C4 : synth 0.3 pluck G3 pluck B3 pluck D4 : synth 0.3 pluck C4 pluck E4 pluck G4 : synth 0.3 pluck G3 pluck B3 pluck D4 norm -16
    calmusic pluckfour synth 0.75 pluck G2 pluck D3 pluck G3 pluck B3 : synth 0.75 pluck C3 pluck G3 pluck C4 pluck E4 : synth 0.75 pluck D3 pluck A3 pluck D4 pluck F#4 norm -14
    calmusic pluckhigh synth 0.6 pluck E4 pluck G#4 pluck B4 : synth 0.6 pluck C#4 pluck E4 pluck A4 : synth 0.6 pluck B3 pluck D#4 pluck F#4 : synth 0.6 pluck E4 pluck G#4 pluck B4 norm -18
    calmusic pluckmuted synth 0.4 pluck A2 0 0 40 pluck E3 0 0 40 pluck A3 0 0 40 : synth 0.4 pluck D3 0 0 40 pluck A3 0 0 40 pluck D4 0 0 40 : synth 0.4 pluck E3 0 0 40 pluck B3 0 0 40 pluck E4 0 0 40 : synth 0.4 pluck A2 0 0 40 pluck E3 0 0 40 pluck A3 0 0 40 norm -14
    calmusic pluckarp synth 0.8 pluck F3 pluck A3 pluck C4 delay 0 0.06 0.12 : synth 0.8 pluck Bb2 pluck D3 pluck F3 delay 0 0.06 0.12 : synth 0.8 pluck C3 pluck E3 pluck G3 delay 0 0.06 0.12 norm -15
    calmusic pluckswing synth 0.35 pluck D3 pluck F3 pluck A3 : synth 0.65 pluck D3 pluck F3 pluck A3 : synth 0.35 pluck G2 pluck Bb2 pluck D3 : synth 0.65 pluck A2 pluck C#3 pluck E3 norm -13
    calmusic pluckbass synth 0.5 pluck E2 0 0 70 pluck B3 pluck E4 : synth 0.5 pluck A2 0 0 70 pluck C#4 pluck E4 : synth 0.5 pluck B2 0 0 70 pluck D#4 pluck F#4 : synth 0.5 pluck E2 0 0 70 pluck G#3 pluck B3 norm -15
    calmusic plucklow synth 0.7 pluck C2 pluck G2 pluck C3 : synth 0.7 pluck F2 pluck C3 pluck F3 : synth 0.7 pluck G2 pluck D3 pluck G3 norm -12
    # Plucked chords in uneven rhythms (long and short chords, a dotted rhythm, a waltz's bass and
    # two chords, a chord struck again and again as a strumming hand does), at other tempi,
    # registers, sustains and levels: the kind of music the uneven progression above stands for.
    calmusic pluckswingslow synth 0.45 pluck E3 pluck G3 pluck B3 : synth 0.85 pluck C3 pluck E3 pluck G3 : synth 0.45 pluck D3 pluck F#3 pluck A3 : synth 0.85 pluck B2 pluck D#3 pluck F#3 norm -14
    calmusic pluckdotted synth 0.5 pluck A2 pluck E3 pluck A3 : synth 0.25 pluck A2 pluck E3 pluck A3 : synth 0.5 pluck D3 pluck F#3 pluck A3 : synth 0.25 pluck D3 pluck F#3 pluck A3 : synth 0.5 pluck E3 pluck G#3 pluck B3 : synth 0.25 pluck E3 pluck G#3 pluck B3 norm -15
    calmusic pluckwaltz synth 0.3 pluck G2 0 0 70 : synth 0.3 pluck B2 pluck D3 pluck G3 : synth 0.3 pluck B2 pluck D3 pluck G3 : synth 0.3 pluck D2 0 0 70 : synth 0.3 pluck A2 pluck C3 pluck F#3 : synth 0.3 pluck A2 pluck C3 pluck F#3 norm -14
    calmusic pluckswingring synth 0.4 pluck F3 0 0 60 pluck A3 0 0 60 pluck C4 0 0 60 : synth 0.7 pluck E3 0 0 60 pluck G3 0 0 60 pluck C4 0 0 60 : synth 0.4 pluck D3 0 0 60 pluck F3 0 0 60 pluck Bb3 0 0 60 : synth 0.7 pluck C3 0 0 60 pluck E3 0 0 60 pluck G3 0 0 60 norm -12
    calmusic pluckstrumming synth 0.25 pluck A2 pluck E3 pluck A3 pluck C#4 : synth 0.25 pluck A2 pluck E3 pluck A3 pluck C#4 : synth 0.5 pluck A2 pluck E3 pluck A3 pluck C#4 : synth 0.25 pluck D3 pluck A3 pluck D4 pluck F#4 : synth 0.75 pluck D3 pluck A3 pluck D4 pluck F#4 norm -13
    calmusic pluckswinghigh synth 0.3 pluck D4 pluck F#4 pluck A4 : synth 0.6 pluck B3 pluck D4 pluck G4 : synth 0.3 pluck C#4 pluck E4 pluck A4 : synth 0.6 pluck D4 pluck F#4 pluck A4 norm -16
    calmusic pluckswinglow synth 0.4 pluck D2 pluck A2 pluck D3 : synth 0.8 pluck G2 pluck D3 pluck G3 : synth 0.4 pluck A2 pluck E3 pluck A3 : synth 0.8 pluck D2 pluck A2 pluck D3 norm -12
    calmusic pluckswingquiet synth 0.3 pluck Eb3 pluck G3 pluck Bb3 : synth 0.7 pluck Ab2 pluck C3 pluck Eb3 : synth 0.3 pluck Bb2 pluck D3 pluck F3 : synth 0.7 pluck Eb3 pluck G3 pluck Bb3 norm -20
    # And more plucked chords to try a rule on after it was set: a mid register with a shorter
    # sustain, slow low chords, one chord struck eight times quickly, loud and quiet ones, seventh
    # chords of four strings, a bass and a chord in turn, chords spread over two octaves.
    calmusic pluckmid60 synth 0.5 pluck C3 0 0 60 pluck E3 0 0 60 pluck G3 0 0 60 : synth 0.5 pluck F3 0 0 60 pluck A3 0 0 60 pluck C4 0 0 60 : synth 0.5 pluck G3 0 0 60 pluck B3 0 0 60 pluck D4 0 0 60 : synth 0.5 pluck C3 0 0 60 pluck E3 0 0 60 pluck G3 0 0 60 norm -12
    calmusic pluckslowlow synth 1.0 pluck D2 pluck A2 pluck F3 : synth 1.0 pluck Bb1 pluck F2 pluck D3 : synth 1.0 pluck C2 pluck G2 pluck E3 norm -14
    calmusic pluckrepeat synth 0.2 pluck E3 pluck G#3 pluck B3 : synth 0.2 pluck E3 pluck G#3 pluck B3 : synth 0.2 pluck E3 pluck G#3 pluck B3 : synth 0.2 pluck E3 pluck G#3 pluck B3 : synth 0.2 pluck A2 pluck C#3 pluck E3 : synth 0.2 pluck A2 pluck C#3 pluck E3 : synth 0.2 pluck A2 pluck C#3 pluck E3 : synth 0.2 pluck A2 pluck C#3 pluck E3 norm -14
    calmusic pluckloud synth 0.45 pluck Bb2 pluck D3 pluck F3 : synth 0.45 pluck Eb3 pluck G3 pluck Bb3 : synth 0.45 pluck F3 pluck A3 pluck C4 : synth 0.45 pluck Bb2 pluck D3 pluck F3 norm -6
    calmusic pluckquiet synth 0.45 pluck G3 pluck B3 pluck D4 : synth 0.45 pluck E3 pluck G3 pluck B3 : synth 0.45 pluck C3 pluck E3 pluck G3 : synth 0.45 pluck D3 pluck F#3 pluck A3 norm -24
    calmusic pluckseventh synth 0.7 pluck G2 pluck F3 pluck B3 pluck D4 : synth 0.7 pluck C3 pluck Bb3 pluck E4 pluck G4 : synth 0.7 pluck F2 pluck Eb3 pluck A3 pluck C4 norm -14
    calmusic pluckoompah synth 0.35 pluck A2 0 0 70 : synth 0.35 pluck C#3 pluck E3 pluck A3 : synth 0.35 pluck E2 0 0 70 : synth 0.35 pluck C#3 pluck E3 pluck A3 : synth 0.35 pluck D2 0 0 70 : synth 0.35 pluck D3 pluck F#3 pluck A3 norm -13
    calmusic pluckwide synth 0.8 pluck E2 pluck B2 pluck G#3 pluck E4 : synth 0.8 pluck A2 pluck E3 pluck C#4 pluck A4 : synth 0.8 pluck B2 pluck F#3 pluck D#4 pluck B4 norm -14
    # Other instruments than plucked strings, to find music that a noisy line lets through: soft
    # square and trapezium chords, an organ's chords with a fast tremolo, bells struck and sung,
    # drums whose pitch falls, arpeggios, a bass under chords, and melodies near a voice's pitch
    # at three to six notes a second, some in the uneven lengths and gliding pitch of speech.
    calmusic trapchords synth 0.6 trapezium C4 trapezium E4 trapezium G4 fade 0.03 0.6 0.2 : synth 0.6 trapezium A3 trapezium C4 trapezium F4 fade 0.03 0.6 0.2 : synth 0.6 trapezium B3 trapezium D4 trapezium G4 fade 0.03 0.6 0.2 norm -15
    calmusic organtrem synth 0.9 sine F3 sine A3 sine C4 sine F4 sine C5 tremolo 7 30 : synth 0.9 sine Bb2 sine D3 sine F3 sine Bb3 sine F4 tremolo 7 30 norm -15
    calmusic bellpluck synth 0.4 pluck G5 fade 0 0.4 0.35 : synth 0.4 pluck D5 fade 0 0.4 0.35 : synth 0.4 pluck B4 fade 0 0.4 0.35 : synth 0.8 pluck G4 fade 0 0.8 0.7 norm -16
    calmusic bellsine synth 0.7 sine 587 sine 1468 sine 2113 fade 0 0.7 0.65 : synth 0.7 sine 494 sine 1235 sine 1778 fade 0 0.7 0.65 norm -16
    calmusic toms synth 0.18 sine 180:70 fade 0 0.18 0.15 : synth 0.18 sine 140:60 fade 0 0.18 0.15 : synth 0.18 pinknoise fade 0 0.18 0.16 gain -12 lowpass 500 : synth 0.18 sine 110:50 fade 0 0.18 0.15 norm -10
    calmusic arpsquare synth 0.12 square A3 : synth 0.12 square C4 : synth 0.12 square E4 : synth 0.12 square A4 : synth 0.12 square F3 : synth 0.12 square A3 : synth 0.12 square C4 : synth 0.12 square F4 gain -12 lowpass 1800 norm -16
    calmusic bassunder synth 0.5 sawtooth A1 triangle C4 triangle E4 : synth 0.5 sawtooth F1 triangle C4 triangle F4 : synth 0.5 sawtooth G1 triangle B3 triangle D4 : synth 0.5 sawtooth E1 triangle B3 triangle E4 gain -12 lowpass 2200 norm -14
    calmusic tune4 synth 0.25 triangle 196 fade 0.01 0.25 0.05 : synth 0.25 triangle 220 fade 0.01 0.25 0.05 : synth 0.25 triangle 247 fade 0.01 0.25 0.05 : synth 0.25 triangle 196 fade 0.01 0.25 0.05 : synth 0.5 triangle 165 fade 0.01 0.5 0.1 norm -14
    calmusic tune6saw synth 0.17 sawtooth 147 : synth 0.17 sawtooth 165 : synth 0.17 sawtooth 131 : synth 0.17 sawtooth 147 : synth 0.17 sawtooth 175 : synth 0.34 sawtooth 131 gain -12 lowpass 1000 norm -14
    calmusic speechtune synth 0.12 triangle 190:210 : synth 0.3 triangle 210:160 : synth 0.08 triangle 170 : synth 0.25 triangle 180:140 : synth 0.4 triangle 150:120 fade 0 0.4 0.15 norm -14
    calmusic glidesaw synth 0.35 sawtooth 120:150 : synth 0.2 sawtooth 150:135 : synth 0.45 sawtooth 135:100 fade 0 0.45 0.2 gain -12 lowpass 1200 norm -14
    calmusic trapbass synth 0.33 trapezium D2 : synth 0.33 trapezium F2 : synth 0.33 trapezium A2 : synth 0.33 trapezium G2 : synth 0.66 trapezium D2 fade 0 0.66 0.3 norm -12
    calmusic brass synth 0.6 sawtooth Bb2 sawtooth D3 sawtooth F3 fade 0.12 0.6 0.1 : synth 0.6 sawtooth Eb3 sawtooth G3 sawtooth Bb3 fade 0.12 0.6 0.1 : synth 0.9 sawtooth F3 sawtooth A3 sawtooth C4 fade 0.12 0.9 0.3 gain -12 lowpass 1500 norm -14
    calmusic marimba synth 0.2 sine 523 fade 0 0.2 0.18 : synth 0.2 sine 659 fade 0 0.2 0.18 : synth 0.2 sine 784 fade 0 0.2 0.18 : synth 0.2 sine 659 fade 0 0.2 0.18 : synth 0.2 sine 587 fade 0 0.2 0.18 : synth 0.4 sine 523 fade 0 0.4 0.35 norm -16
    calmusic kickbass synth 0.25 sine 120:45 fade 0 0.25 0.2 : synth 0.25 sawtooth 98 fade 0 0.25 0.1 : synth 0.25 sine 120:45 fade 0 0.25 0.2 : synth 0.25 sawtooth 110 fade 0 0.25 0.1 gain -12 lowpass 800 norm -10
    calmusic squaretune5 synth 0.2 square 233 : synth 0.2 square 262 : synth 0.2 square 294 : synth 0.2 square 262 : synth 0.4 square 233 : synth 0.2 square 196 gain -12 lowpass 1200 norm -16
    calmusic speechtunehigh synth 0.1 triangle 260:290 : synth 0.28 triangle 290:230 : synth 0.1 triangle 240 : synth 0.22 triangle 250:200 : synth 0.35 triangle 210:170 fade 0 0.35 0.15 norm -14
    calmusic sawspeech synth 0.15 sawtooth 130:145 : synth 0.25 sawtooth 145:115 : synth 0.1 sawtooth 120 : synth 0.3 sawtooth 125:95 fade 0 0.3 0.12 gain -12 lowpass 1000 norm -14
    calmusic squareglide synth 0.3 square 110:140 : synth 0.3 square 140:125 : synth 0.4 square 125:90 fade 0 0.4 0.2 gain -12 lowpass 900 norm -15
    calmusic tomshigh synth 0.15 sine 260:120 fade 0 0.15 0.13 : synth 0.15 sine 220:100 fade 0 0.15 0.13 : synth 0.15 sine 180:80 fade 0 0.15 0.13 : synth 0.3 sine 150:60 fade 0 0.3 0.27 norm -10
    calmusic kitbeat synth 0.2 sine 100:45 fade 0 0.2 0.18 : synth 0.2 whitenoise fade 0 0.2 0.15 bandpass 2500 1500 : synth 0.2 sine 100:45 fade 0 0.2 0.18 : synth 0.2 whitenoise fade 0 0.2 0.15 bandpass 2500 1500 norm -10
    calmusic flute synth 0.25 sine 698 fade 0.03 0.25 0.05 : synth 0.25 sine 784 fade 0.03 0.25 0.05 : synth 0.25 sine 880 fade 0.03 0.25 0.05 : synth 0.5 sine 784 fade 0.03 0.5 0.2 norm -16
    calmusic organlow synth 0.5 square C3 square E3 square G3 : synth 0.5 square A2 square C3 square E3 : synth 0.7 square F2 square A2 square C3 gain -12 lowpass 900 norm -15
    calmusic arplow synth 0.16 triangle A2 : synth 0.16 triangle C3 : synth 0.16 triangle E3 : synth 0.16 triangle A3 : synth 0.16 triangle E3 : synth 0.16 triangle C3 norm -14
    calmusic bassline synth 0.25 sawtooth E2 : synth 0.25 sawtooth G2 : synth 0.25 sawtooth A2 : synth 0.25 sawtooth B2 : synth 0.5 sawtooth E2 fade 0 0.5 0.2 gain -12 lowpass 600 norm -12
    calmusic belllow synth 0.6 pluck C3 fade 0 0.6 0.55 : synth 0.6 pluck G2 fade 0 0.6 0.55 : synth 0.9 pluck C3 fade 0 0.9 0.8 norm -14
    calmusic sawtalk synth 0.18 sawtooth 210:240 : synth 0.12 sawtooth 220 : synth 0.3 sawtooth 230:180 : synth 0.2 sawtooth 190:200 : synth 0.3 sawtooth 200:150 fade 0 0.3 0.1 gain -12 lowpass 1400 norm -14
    calmusic whistle synth 0.2 sine 700:900 : synth 0.3 sine 900:750 : synth 0.4 sine 800:600 fade 0 0.4 0.2 norm -16
    calmusic harmonica synth 0.4 square 392 square 494 tremolo 5 40 : synth 0.4 square 440 square 523 tremolo 5 40 : synth 0.6 square 392 square 494 tremolo 5 40 gain -12 lowpass 1600 norm -16
    calmusic triadtrem synth 0.8 triangle G3 triangle B3 triangle D4 tremolo 4 50 : synth 0.8 triangle C4 triangle E4 triangle G4 tremolo 4 50 norm -15
    calmusic bassmelody synth 0.3 sawtooth G1 triangle 392 : synth 0.3 sawtooth G1 triangle 440 : synth 0.3 sawtooth C2 triangle 494 : synth 0.3 sawtooth D2 triangle 440 gain -12 lowpass 1800 norm -14
    calmusic drumroll synth 0.08 brownnoise fade 0 0.08 0.07 bandpass 220 100 pad 0 0.04 repeat 7 norm -10
    # Plucked progressions made after the bound on strings that hold their pitch was set: other
    # keys, tempi and levels, single chords left to ring, a fast one of five chords.
    calmusic pluckfour synth 0.5 pluck C3 pluck E3 pluck G3 : synth 0.5 pluck F3 pluck A3 pluck C4 : synth 0.5 pluck G3 pluck B3 pluck D4 : synth 0.5 pluck C3 pluck E3 pluck G3 norm -12
    calmusic pluckminor synth 0.7 pluck D3 pluck F3 pluck A3 : synth 0.7 pluck Bb2 pluck D3 pluck F3 : synth 0.7 pluck C3 pluck E3 pluck G3 norm -14
    calmusic pluckloud synth 0.5 pluck E3 pluck G3 pluck B3 : synth 0.5 pluck C3 pluck E3 pluck G3 : synth 0.5 pluck D3 pluck F#3 pluck A3 : synth 0.5 pluck B2 pluck D3 pluck F#3 norm -10
    calmusic pluckslowtwo synth 1.0 pluck G2 pluck B2 pluck D3 : synth 1.0 pluck C3 pluck E3 pluck G3 norm -14
    calmusic pluckturn synth 0.6 pluck A2 pluck C3 pluck E3 : synth 0.6 pluck D3 pluck F3 pluck A3 : synth 0.6 pluck E3 pluck G#3 pluck B3 : synth 0.6 pluck A2 pluck C3 pluck E3 norm -16
    calmusic pluckfive synth 0.4 pluck F2 pluck A2 pluck C3 : synth 0.4 pluck G2 pluck Bb2 pluck D3 : synth 0.4 pluck A2 pluck C3 pluck E3 : synth 0.4 pluck Bb2 pluck D3 pluck F3 : synth 0.4 pluck C3 pluck E3 pluck G3 norm -12
    calmusic pluckflat synth 0.8 pluck Eb3 pluck G3 pluck Bb3 : synth 0.8 pluck Ab2 pluck C3 pluck Eb3 : synth 0.8 pluck Bb2 pluck D3 pluck F3 norm -12
    calmusic pluckdown synth 0.55 pluck G3 pluck B3 pluck D4 : synth 0.55 pluck E3 pluck G3 pluck B3 : synth 0.55 pluck C3 pluck E3 pluck G3 : synth 0.55 pluck D3 pluck F#3 pluck A3 norm -14
    calmusic pluckopen synth 1.2 pluck C3 pluck G3 pluck E4 norm -12
    calmusic pluckringa synth 1.2 pluck A2 pluck E3 pluck A3 pluck C#4 norm -12
    calmusic pluckspread synth 0.9 pluck D3 pluck A3 pluck F#4 : synth 0.9 pluck G2 pluck D3 pluck B3 norm -10
    calmusic pluckhard synth 0.5 pluck B2 pluck D3 pluck F#3 : synth 0.5 pluck G2 pluck B2 pluck D3 : synth 0.5 pluck D3 pluck F#3 pluck A3 : synth 0.5 pluck A2 pluck C#3 pluck E3 norm -8
    exit 0
fi
answers hoen "" "${en_voices[@]}" -- yes no
answers hode "" "${de_voices[@]}" -- ja nein
answers hoenh "uh" "${en_voices[@]}" -- yes no
answers hodeh "äh" "${de_voices[@]}" -- ja nein

# Sentences a caller says instead of an answer (none of the bench's own).
en_sentences=("no thanks I have already paid" "yes but only on weekdays" "sorry I did not catch that"
              "could you repeat the question" "I need to talk to a real person" "hold on a second please"
              "my daughter usually handles this" "that is not what I asked for")
de_sentences=("ja aber erst nächste Woche" "nein danke ich rufe später an" "können Sie das bitte wiederholen"
              "ich verstehe die Frage nicht" "einen Moment bitte" "das habe ich schon bezahlt")
n=0
for s in "${en_sentences[@]}"; do
    n=$((n + 1))
    for v in espeak:en-029+m4 espeak:en-us-nyc+m7 flite:slt flite:awb festival:kal_diphone; do
        SPEED=160 say "$v" "$s" "$tmp/s.wav" && to8k "$tmp/s.wav" "$out/hosen_s${n}_${v#*:}.wav"
    done
done
n=0
for s in "${de_sentences[@]}"; do
    n=$((n + 1))
    for v in espeak:de+m4 espeak:de+f1 espeak:de+klatt3; do
        SPEED=160 say "$v" "$s" "$tmp/s.wav" && to8k "$tmp/s.wav" "$out/hosde_s${n}_${v#*:}.wav"
    done
done

# Babble: 3 to 5 of those sentences by different voices, each a little later, 2.5 s.
mix_voices=(flite:slt flite:rms festival:kal_diphone espeak:en-029+m4 espeak:de+f1 flite:awb espeak:en-gb-x-rp+f1)
for b in 1 2 3 4 5 6 7 8; do
    count=$((3 + b % 3))
    parts=()
    for i in $(seq 0 $((count - 1))); do
        v=${mix_voices[$(((b + i) % ${#mix_voices[@]}))]}
        s=${en_sentences[$(((b * 3 + i) % ${#en_sentences[@]}))]}
        [ "${v#*:}" = de+f1 ] && s=${de_sentences[$(((b + i) % ${#de_sentences[@]}))]}
        SPEED=170 say "$v" "$s" "$tmp/b$i.wav" || continue
        sox -D "$tmp/b$i.wav" -r 8000 -c 1 "$tmp/b${i}p.wav" pad "0.$((i * 13 % 10))" trim 0 2.5
        parts+=("$tmp/b${i}p.wav")
    done
    [ ${#parts[@]} -ge 2 ] && sox -D -m "${parts[@]}" -e a-law "$out/hobab_b${b}_mix${#parts[@]}.wav" norm -6
done

# Music: hold music (a chord progression of plucked strings), piano-like decays, melodies with
# vibrato and tremolo, a synthesiser pad.
m=0
music() {
    m=$((m + 1))
    sox -D -n -r 8000 -c 1 -e a-law "$out/homus_m${m}_$1.wav" "${@:2}"
}
music pluckchords synth 0.6 pluck C3 pluck E3 pluck G3 : synth 0.6 pluck A2 pluck C3 pluck E3 : synth 0.6 pluck F2 pluck A2 pluck C3 : synth 0.6 pluck G2 pluck B2 pluck D3 norm -14
music pianodecay synth 1.2 pluck A4 fade 0 1.2 1.1 : synth 1.2 pluck E4 fade 0 1.2 1.1 norm -14
music pianolow synth 1.5 pluck C3 pluck G3 norm -14
music vibrato synth 0.5 sine 440 synth sine fmod 6 : synth 0.5 sine 494 synth sine fmod 6 : synth 0.5 sine 523 synth sine fmod 6 norm -16
music vibratosaw synth 1.2 sawtooth 330 synth sine fmod 5 lowpass 2000 norm -16
music tremolo synth 1.5 triangle 392 tremolo 6 60 norm -16
music pad synth 2 sine 220 sine 277 sine 330 tremolo 0.5 40 norm -16
music organ synth 0.4 square 262 : synth 0.4 square 330 : synth 0.4 square 392 : synth 0.8 square 523 lowpass 1500 norm -16
music arpeggio synth 0.15 pluck C4 : synth 0.15 pluck E4 : synth 0.15 pluck G4 : synth 0.15 pluck C5 : synth 0.15 pluck G4 : synth 0.15 pluck E4 norm -14
music bells synth 1 sine 880 sine 1320 sine 2200 fade 0 1 0.9 norm -16

# Knocks: short thumps and taps on a handset, alone and in threes.
k=0
knock() {
    k=$((k + 1))
    sox -D -n -r 8000 -c 1 -e a-law "$out/hoknk_k${k}_$1.wav" "${@:2}"
}
knock thump synth 0.08 brownnoise fade 0 0.08 0.07 lowpass 600 norm -8
knock tap synth 0.03 whitenoise fade 0 0.03 0.025 bandpass 1500 800 norm -10
knock three synth 0.06 brownnoise fade 0 0.06 0.05 lowpass 800 pad 0 0.2 repeat 2 norm -8
knock wood synth 0.05 pluck 300 fade 0 0.05 0.04 norm -8
knock door synth 0.1 brownnoise fade 0 0.1 0.09 lowpass 300 pad 0 0.25 repeat 1 norm -6
knock click synth 0.01 whitenoise pad 0 0.15 repeat 3 norm -10
