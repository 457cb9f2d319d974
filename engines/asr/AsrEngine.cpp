// libtavrix-asr.so: the recogniser interface of tavrix_asr_engine.h on pocketsphinx.
//
// A database is an acoustic model with its pronunciation dictionary; a context is a name the
// application's words are set under, in English or (with Debian's English model) German; the
// active words of a recogniser become a one-rule JSGF grammar. Telephone audio (8 kHz G.711) is
// resampled to the model's 16 kHz (the only model Debian ships is a 16 kHz one) and heard on
// the recogniser's own thread: its front end's speech detection finds where an utterance ends,
// one of the model's shared decoders (Model) scores the utterance, and the thread calls the
// notification procedure when it ended with a word. Stopping, starting, changing the words and
// closing never wait for a score; a word scored across a stop is dropped. An utterance that is
// noise or a tone rather than speech (NonSpeech.h), a knock that holds no voice for long
// (VoiceActivity.h), or, after the recogniser turned a sound away, the rest of that sound (heard
// from its middle, with no word's onset: beganMidSound; or going on between its strikes without
// the line falling quiet: soundWentOn) is not decoded: the recogniser listens on.
//
// Decoder settings, beside the model's own feat.params (whose front-end settings, such as
// -cmn, -cmninit and -upperf, override the command line; they are left as Debian ships them):
// - -remove_noise no: the spectral noise subtraction learns "noise" from the line silence
//   around a word and then removes the word's weak parts (fricatives). Off, the bench's
//   digits were heard better in both languages and the human "seven" of a card game no longer
//   came out as "one".
// - -dither no: the score compares two decodes of the same audio; dither gives each its own
//   random noise, and the bench's words were heard worse and out-of-vocabulary words accepted
//   more often with it.
// - -allphone_ci yes: the phone loop of a small vocabulary's fit (kMinFitPerFrame) runs on the
//   model's context-independent phones; on every triphone it cost about 2 s of CPU a word.
// - -pl_window 0: the phone lookahead serves only the n-gram search, which no decoder here
//   runs (every word and score of the bench, and the CPU, stayed the same without it). A
//   decode from recorded sound scores (below) needs it off: with it the grammar asks for the
//   scores of the frame five frames back, and this pocketsphinx reads those from where the
//   frame after it begins in the recorded stream.
// - The decodes of one utterance on a decoder that computes every sound (small vocabularies
//   and German words, below: the grammar, the free phone loop, the grammar with a hesitation,
//   the competitors) reuse the sound scores the first one computed (SenoneScores): they hear
//   the same features, and computing every sound was three quarters of their CPU. An utterance
//   of up to kMaxSharedScoreSamples (10 s) keeps them in memory while it is scored, about 1 MB
//   a second (every sound of the model, 2 bytes each, every 10 ms); a longer one computes them
//   in each decode, as a decoder that computes only the sounds its search has active always
//   does. On the bench's yes/no and ja/nein answers of both halves this took the CPU per word
//   from 100 to 141 ms to 45 to 59 (load 15 to 21), every word and score the same.
// - Every utterance, live or decoded whole, starts from the decoder's state before its first
//   audio (freshUtterance): the cepstral mean normalisation (per utterance, as feat.params
//   asks, not the running mean pocketsphinx switches to for good once audio comes in blocks)
//   and the front end's noise estimate. Nothing an earlier utterance or call heard changes a
//   word or its score. It costs no decode: a few vectors copied per utterance.
//
// German: Debian has no German acoustic model. German words are written in the English
// model's phones (de.dict, installed beside the library as tavrix-asr/de.dict, one
// pronunciation per word: second pronunciations were measured and heard worse) and added to
// the decoder's dictionary under a tag, so that a German "nein" and an English "nine" can be
// active at once; the tag never leaves the adapter.
//
// Score of a word: a grammar search always finds one of its words, so the word is weighed
// against the best competitor the engine finds in the same audio among the other active words
// and 250 common short English words (kCompetitors; also for German): the words a caller says
// to a menu, then the most frequent words of general English, one or two syllables each. A
// competitor pronounced exactly like the word is left out, as no audio could tell the two
// apart. d is the hypothesis' acoustic log-likelihood advantage per frame over that competitor
// (engine units). The score is
//     0                                  when d <= d0 (the engine is unsure),
//     65535 * tanh((d - d0) / 5)         above,
// so the elements' default border of 0 rejects a word that fits barely better than another
// word and accepts a clearly heard one with a score well above 0. A word whose utterance holds
// more than the word (a sentence said to a yes/no menu, the talk of several people) scores 0
// without that comparison: when much of its sound lies beside the word (kMaxSpeechBesideWord;
// for a small vocabulary kMaxSmallSpeechBesideWord, which turns away music that goes on), and
// in a small vocabulary also when the free phone loop explains the audio far better than the
// grammar (kMinFitPerFrame). Such an utterance is decoded once more with a hesitation allowed
// before the word (kHesitations): "uh, yes" is an answer. Both decodes hear
// only the
// part of the utterance that holds sound (speechPart): the line's idle noise around a word
// would otherwise weigh in the cepstral mean and in d. German words of a vocabulary of fewer
// than ten words hear that part over noise no more than kLineFloorUnderWord under the word's own
// level (floorUnderWord): the model was never trained on a word standing 50 dB above its line,
// and a small grammar's search went wrong there. English answers hear it over at least the
// quietest line there is (kQuietestLineDbfs): digital silence, on which the search went wrong
// too (smallVocabularyPart).
// The zero points were chosen with speech_bench on its calibration half, on words heard as a
// line brings them (idle line noise at about -72 and -60 dBFS, the 300-3400 Hz band), never on
// digital silence (bench/README.md has the rules, the sweeps and the figures; a score s above
// the zero point means d = d0 + 5 * atanh(s / 65535)):
// - English (kZeroPoint, 5.9): the highest that loses at most one of the calibration half's
//   human digits in both idle conditions and two with pink noise 20 dB below the word; higher,
//   the human digits go first, while the other words are still not rejected as often as wished.
// - German (kZeroPointGerman, -10.0): German words are decoded on every sound, as small
//   vocabularies are (below): the German words, spoken in English phones, were taken for one
//   another less often so. No German recordings of people exist in Debian, so the synthetic
//   German digits and other words set it: the zero point whose worst of the three German goals
//   lies closest to its goal on the calibration half.
// - Small vocabularies (fewer than kZeroPointWords words): pocketsphinx measures each frame
//   against the best of the sounds its search has active, and a grammar of few words has few
//   of them active, so audio that fits none of its words (a digit, another word) still looked
//   good beside the competitors' decode. Their decodes compute every sound in every frame
//   (-compallsen, decoders of their own: everySound), so that both decodes are measured alike
//   whatever the size of the vocabulary; d is then near 0 or below even for a word heard
//   right, as the competitors hold words of nearly the same sounds ("yes" and "get").
//   Competitors that are another way of saying the word heard ("yeah" and "yep" for yes,
//   "nope" for no: kSameAnswer) do not compete with it. Such a vocabulary also hears more of
//   the utterance (kSmallSpeechAboveFloor). Its zero points were set on the calibration half
//   widened by other voices (eight English and seven German espeak-ng voices and variants and
//   flite's kal16, none of them in the held-out half): a single voice had put the English one
//   where many answers of other voices fell below it. Each is the middle between the highest
//   zero point that still hears 85 % of the answers under every line condition and the one
//   below which no more answers are heard: kSmallZeroPoint -12.5 (between -9.75 and -15.25),
//   kSmallZeroPointGerman -9.25 (between -5.75 and -13); the English one with English answers
//   heard over -54 dBFS of noise, as they were then (not swept again for kQuietestLineDbfs). There the calibration half takes 11
//   to 15 % (English) and 20 to 26 % (German) of the digits and other words said to the menu,
//   within the 34 % set when the rule was first made.
//   A German word of such a vocabulary must also fit the frames its decode gives it, alone, not
//   far worse than the competitors' decode fits them (kMinOwnFramesAdvantageGerman): over the
//   whole utterance the frames both decodes explain alike (the line around the word, sound
//   beside it) let German other words, digits and plucked strings through as "ja" or "nein".
//   Both comparisons must pass, as the word's frames alone leave out what its decode put in
//   silence: a slow "nein" decoded as "ja" with its end in silence loses to the competitors
//   only over the whole utterance.
// - A speaker warp for English answers of a small vocabulary (speakerWarp): a voice whose
//   resonances lie lower than the model's speakers' (a longer vocal tract) was heard as the other
//   word ("yes" as "no"), as sure as a word heard right. A word said on its own that the plain
//   decode prefers to the vocabulary's other words by less than kWarpMaxMargin a frame is decoded
//   again on a front end that hears f as f / 0.85 (kWarpedSounds decoders, made only when such a
//   word comes); when that grammar names another word and fits better by kWarpPrior a frame, the
//   warped decoder judges the utterance whole (fit, hesitation, competitors, score). Set on the
//   calibration half (bench/README.md): every answer the warp renamed there lay at most 3.1 a
//   frame from the other word, 143 of the bench's own 144 answers more than 5. Cheaper warped
//   decodes (-ds, -topn, beams) tracked the full warped fit too poorly or saved too little, and
//   letting the warp judge a word it does not rename took more other words and digits for an
//   answer.
// - A word of a small vocabulary scores no more than its margin over the vocabulary's other words
//   allows (marginCap, kMarginScale): the competitors weigh whether the utterance is an answer at
//   all, the margin which answer it is. A word the grammar barely prefers to the other answer keeps
//   a low score above 0 (no answer is lost), so that it is no sure answer.
#include <dlfcn.h>
#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/jsgf.h>
#include <malloc.h>
#include <samplerate.h>
#include <sched.h>
#include <sphinxbase/fe.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AsrEngineInternal.h"
#include "NonSpeech.h"
#include "VoiceActivity.h"
#include "tavrix_asr_engine.h"
#include "tavrix_g711.h"

#define ASR_EXPORT extern "C" __attribute__((visibility("default")))

// The acoustic model inside a decoder: pocketsphinx exports these calls but installs no header
// for them (sharedScoresOf finds the object and checks that it is one).
extern "C" {
struct acmod_s;
int acmod_set_senfh(acmod_s* acmod, FILE* senfh);
int acmod_set_insenfh(acmod_s* acmod, FILE* senfh);
void acmod_grow_feat_buf(acmod_s* acmod, int frames);
}

namespace {

constexpr const char* kDefaultModel = "/usr/share/pocketsphinx/model/en-us";
constexpr int kModelRate = 16000;
// An utterance longer than this is noise to a word recogniser: it is scored 0.
constexpr size_t kMaxUtteranceSamples = 60 * kModelRate;
// Common short words a caller may say instead of a vocabulary word; they compete with the
// hypothesis. The words a caller says to a menu, then the most frequent words of general
// English in order of frequency, each of one or two syllables in the dictionary, up to 250;
// none of them is a word the bench or the tests play outside a vocabulary.
const char* const kCompetitors[] = {
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "oh", "yes", "no", "okay",
    "yeah", "yep", "nope", "hi", "bye", "what", "the", "i", "me", "my", "we", "us", "it", "on", "so", "if", "or",
    "but", "all", "can", "will", "get", "got", "let", "put", "say", "see", "come", "make", "take", "give", "know",
    "think", "want", "need", "like", "look", "just", "now", "here", "where", "when", "why", "who", "which", "this",
    "that", "they", "you", "your", "good", "bad", "new", "right", "left", "back", "out", "off", "some", "any",
    "time", "day", "home", "work", "call", "phone", "number", "name", "money", "account", "order", "fine", "sorry",
    "wait", "maybe", "alright", "again", "first", "last", "next", "other", "also", "too", "only", "never", "always",
    "today", "morning", "night", "week", "year", "month", "hour", "minute", "pay", "bill", "check", "talk", "speak",
    "tell", "ask", "find", "keep", "start", "end", "open", "close", "try", "use", "buy", "send", "hear", "leave",
    "press", "dial", "line", "menu", "main", "option", "done", "wrong", "with", "as", "at", "by", "from", "her",
    "she", "would", "their", "up", "about", "him", "people", "into", "could", "its", "over", "after", "our", "well",
    "way", "because", "these", "most", "are", "has", "did", "said", "were", "am", "thing", "life", "child", "world",
    "school", "state", "student", "group", "country", "problem", "hand", "part", "place", "case", "system",
    "program", "question", "point", "water", "room", "mother", "story", "fact", "lot", "study", "book", "eye",
    "job", "word", "business", "issue", "side", "kind", "head", "house", "service", "friend", "father", "game",
    "member", "law", "car", "city", "team", "kid", "body", "parent", "face", "others", "level", "office", "door",
    "health", "person", "art", "war", "party", "result", "change", "reason", "research", "girl", "guy", "moment",
    "air", "teacher", "force", "seem", "feel", "begin", "turn", "show", "play", "run", "move", "live", "believe",
    "hold", "bring", "happen", "write", "provide", "sit", "stand", "lose"};
// Zero point of the score: the per-frame advantage d0 at and below which a word scores 0, for
// a vocabulary of kZeroPointWords or more words: an English word, a German one (its own
// calibration); a smaller vocabulary has its own (kSmallZeroPoint, kSmallZeroPointGerman).
constexpr double kZeroPoint = 5.9;
constexpr double kZeroPointGerman = -10.0;
constexpr size_t kZeroPointWords = 10;
constexpr double kSmallZeroPoint = -12.5;
constexpr double kSmallZeroPointGerman = -9.25;
// A German word of a small vocabulary must also fit the frames its decode gives it no worse than
// this, per frame, against the competitors' decode over the same frames (losesOverItsOwnFrames).
// Chosen on the calibration half (the bench's own and the widened one, idle72 and pink20;
// bench/README.md): its answers heard right fitted their own frames at -27.4 and better (a
// whispered "nein" under pink noise the worst), the digits, other words and music taken for an
// answer from -59 upwards, with no gap between; the bound lies under the lowest answer by the
// median spread of one calibration answer over the bench's three renderings (3.9).
constexpr double kMinOwnFramesAdvantageGerman = -31.25;
// Other ways of saying a word: a caller who answers "yeah" says yes, so such a competitor counts
// for the word heard, not against it (a word of the vocabulary itself always competes).
const std::map<std::string, std::vector<std::string>> kSameAnswer = {{"yes", {"yeah", "yep"}}, {"no", {"nope"}}};
// Where the sound of an utterance begins and ends: frames this many dB above its quietest
// tenth, and this many 10 ms frames kept on either side (20 dB rejected more other words than
// 12 with as many human digits kept; bench/README.md). A vocabulary of fewer than
// kZeroPointWords words hears more of the utterance (kSmallSpeechAboveFloor): under line noise
// 20 dB cut into the answers themselves, and 12 dB left the widest range of zero points at which
// the answers and the rejection of other words both met their goals.
constexpr double kSpeechAboveFloor = 20.0;
constexpr double kSmallSpeechAboveFloor = 12.0;
constexpr size_t kSpeechMargin = 15;
// A word heard by a vocabulary of kZeroPointWords words or more is one word: with more than this
// many 10 ms frames of sound outside it (200 ms) the caller said more than the word (a
// sentence, or several people talking at once), and it scores 0. Measured on espeak-ng voices
// the bench does not use (eight English, six German, at 110 to 200 words a minute): the digits
// said on their own left at most 18 such frames (a very slow "neun" 16), and all but two of the
// sentences said to the digits more than 20 (those two scored 0).
constexpr int kMaxSpeechBesideWord = 20;
// What counts there: frames kBesideAboveFloor dB over the utterance's quietest tenth and at most
// kBesideBelowPeak under its loudest frame, and the frames by which the word's segment is longer
// than kMaxFramesPerPhone per phone of it. Under pink noise 20 dB below the voice, 20 dB over the
// floor left only the loudest vowels of a sentence, and the search stretched a short word
// ("one") over two seconds of babble. On the bench's calibration half the slowest digit heard
// right took 29 frames per phone; with 12 dB over the floor and 35 frames a phone no digit was
// lost there and the sentences and babble said to the digits under pink noise were rejected 92
// and 100 % (48 and 17 % before). The limit under the loudest frame keeps a word's own quiet
// breath and onset out of the count on a full-band line (a human "seven" had 21 such frames
// 12 dB over the floor, 10 within 20 dB of its peak); it changed nothing on the calibration half.
constexpr double kBesideAboveFloor = 12.0;
constexpr double kBesideBelowPeak = 20.0;
constexpr int kMaxFramesPerPhone = 35;
// A smaller vocabulary judges the same from the decoder itself: the grammar's acoustic score
// against that of the free phone loop (context-independent phones, any sequence) over the same
// frames, per frame (fitPerFrame: for English words the line around the word weighs at least as
// much as the word).
// A word said on its own is explained by the grammar nearly as well as by the loop; a sentence or
// babble forced into one word and fillers falls far behind. Chosen on the bench's calibration
// half (bench/README.md): between -18 and -24 its answers were kept at least 85 % of the time and
// its sentences and babble rejected at least 90 and 95 % under every line condition; the middle
// of that range. The weighing came later and kept the bound: under pink noise the plain mean over
// the frames lost answers whose little line left the word's own frames to weigh nearly alone.
constexpr double kMinFitPerFrame = -21.0;
// A small vocabulary's word also has little sound beside it, counted as for a larger one. Music
// that goes on (chords, a held note with vibrato) fits the phone loop as badly as any grammar, so
// the fit let it pass; the search names a word over a short stretch and leaves the rest beside
// it, or stretches the word far beyond its phones. Chosen on the calibration half (the bench's
// own and the widened one, with music made with sox and answers after "uh" and "äh";
// bench/README.md), over every line condition: its answers had at most 44 such frames (a
// whispered "nein" at 120 words a minute under pink noise), the music the search named a word in
// either at most 21 (a ringing note, two strums, slow chords, one vibrato note once: this cannot
// tell them from a word) or 62 and more (a chord progression 62 to 98, a strum of 1.6 s 75,
// vibrato notes 109 to 154). The bound sits just under the music, not in the middle of the gap
// (53): a word turned away is lost, a sound let through still meets the competitors, and at 53
// an English answer after "uh" under pink noise was lost that 61 keeps. An answer over it is
// still heard when a hesitation before it explains the sound (resultOf).
constexpr int kMaxSmallSpeechBesideWord = 61;
// What a caller says while thinking before the answer ("uh, yes", a German "äh, ja"): an
// utterance that is more than one word is heard again with one of them and a pause allowed
// before the word; the competitors' decode and the word heard leave it out.
const char* const kHesitations[] = {"uh", "um", "er", "ah", "eh", "hmm"};
// A whispered word has no pitch, as a noise burst has none, but its sound lies in the mouth's
// resonances: the two strongest spectral peaks of its loud frames hold far more of their energy
// than noise spread over the band does, without any frame being a tone; and it lasts as long as a
// word. Such an utterance goes to the decoders (whisperedWord). Chosen on the calibration half
// widened by espeak-ng's whispering voices in English and German (bench/README.md): their peak
// share was 0.42 to 0.55, the calibration noise bursts' at most 0.33, kMinWhisperPeaks the middle
// of the gap; the shortest whisper had 19 loud frames, a noise click or knock fewer.
constexpr double kMinWhisperPeaks = 0.375;
constexpr int kMinWhisperFrames = 15;
// A word rises out of the line's quiet to its vowel; an utterance whose first 20 ms already lie
// within kMinOnsetRiseDb of its loudest 10 ms began in the middle of a sound (beganMidSound). After
// the recogniser turned part of a sound away and listened on, that is the rest of the sound: a
// chord ringing out, a held note. Chosen on the calibration half (the bench's own and the widened
// one, every line; bench/README.md): its words, answers, hesitations and digits rose at least
// 14.7 dB from their first 20 ms to their loudest, the music that began so at most 6.5 dB. The
// first utterance of a listening is spared: a caller who began the answer before the recogniser
// began to listen gives it a word without its onset, and most of those cut by up to 80 ms were
// still heard right.
constexpr double kMinOnsetRiseDb = 8.0;
// A sound turned away may also go on at a level the front end took for a pause (a chord ringing
// out between strikes) and be struck again: then the utterance after it begins on a new onset,
// but the line never fell quiet before it (soundWentOn). The quietest 10 ms of the last
// kSoundBeforeMs of what was turned away, against the utterance's loudest 10 ms: a word after a
// sound turned away has the line's quiet before it, even when the front end cut its first 20 ms
// into the sound before. Chosen on calibration material (bench/README.md): the calibration
// half's music heard so lay at most 13.4 dB under its loudest; answers begun just as the
// recogniser listened on after a knock (the adapter's own voices, under pink noise 20 dB below
// the voice) at least 27.2 dB; kMinQuietBeforeDb is near the middle.
constexpr double kMinQuietBeforeDb = 20.0;
constexpr size_t kSoundBeforeMs = 200;
// The quietest line German answers are heard over and sound beside a word is counted on (dBFS,
// in the telephone band; lineFloor): chosen among -66, -60 and -54 on the calibration half
// (bench/README.md).
constexpr double kLineFloorDbfs = -54.0;
// The quietest line a telephone brings, the smallest A-law step with random sign (dBFS): what
// English answers of a small vocabulary are heard over at least. Only digital silence lies
// below it, and on it a whispered "no" was heard as "yes" and more digits and other words were
// taken for an answer; kLineFloorDbfs under English answers took a quiet line's "yes" of some
// voices for "no" with a high score where pocketsphinx alone heard "yes" (bench/README.md).
constexpr double kQuietestLineDbfs = -72.0;
// A small vocabulary of German words hears a line no quieter than this many dB under the
// utterance's own level (floorUnderWord): a quiet line is quiet against the word, not against
// full scale.
// The answers of the calibration half, widened by other voices, were all heard on the quiet line
// from 10 to 22 dB, and fewer above (German "nein" of two voices and Anna's slowest taken for
// "ja" or rejected); with less noise fewer digits and other words are taken, so the floor sits
// at the top of that range (bench/README.md).
constexpr double kLineFloorUnderWord = 22.0;
// The longest utterance whose sound scores the first decode keeps for the others
// (SenoneScores): every sound of the model in every 10 ms frame, about 10 kB a frame, so 10 s
// hold about 10 MB while they are scored; a longer utterance is computed in each decode.
constexpr size_t kMaxSharedScoreSamples = 10 * kModelRate;
constexpr int kMaxSharedScoreFrames = static_cast<int>(kMaxSharedScoreSamples / (kModelRate / 100)) + 100;
// Shared decoders of a model per core (made when all others are busy).
constexpr unsigned kScorersPerCore = 1;
// The longest sound a decoder hears for a brief utterance, which may always have a decoder that
// long ones cannot hold (takeScorer): answers, also after a hesitation, are shorter; music and
// talk that run on are longer and cost about 0.4 s of CPU per second of sound. The slowest answer
// of the calibration half ("äh, nein" at 120 words a minute) sounds for 1.5 s, 1.8 s with the
// margins kept around it; at 3 s, music the line cut into pieces of 2 to 3 s took the decoder
// left to answers as well.
constexpr size_t kBriefUtteranceSamples = 2 * kModelRate;
// Spread of the score above the zero point.
constexpr double kScoreScale = 5.0;
// The German words in the decoder's dictionary: "<word>" + kGermanTag.
constexpr const char* kGermanTag = "@de";
// A small vocabulary's word scores at most 65535 * tanh(m / kMarginScale) for its margin m a frame
// over the vocabulary's other words (marginCap): the score against the competitor words alone
// gave a "yes" the grammar took for "no" by a hair as high a score as a clear answer. Chosen on
// the calibration half (the bench's own and the widened one, idle72 and pink20; bench/README.md):
// the answers taken for the other word where pocketsphinx alone heard them right had margins of
// 1.5 to 7.6 a frame, and the largest of them maps just under half the scale (the right answers
// margins had their median at 14 in English and 16 in German).
constexpr double kMarginScale = 14.0;
// The speaker warp (speakerWarp): a front end that hears a frequency f as f / 0.85, as the model's
// speakers would say what a longer vocal tract said; pocketsphinx's warp parameter, written once
// with a trailing blank (setWarp).
constexpr const char* kSpeakerWarp[] = {"0.85", "0.85 "};
// The warped grammar names the utterance only when it fits better by this much a frame.
constexpr double kWarpPrior = 1.0;
// The warp moves a grammar's fit by a few units a frame: a word the plain decode prefers to every
// other word of the vocabulary by this much a frame or more keeps its name, and no warped decode
// is made for it.
constexpr double kWarpMaxMargin = 3.5;

struct Database {
    std::string hmm, dict;
    std::string name;  // as opened: the context store's folder
};
struct Context {
    int32_t database = 0;
    std::string name;
    bool german = false;
};

struct Result {
    std::string word;
    uint16_t score = 0;
};

// A decoder that scores utterances, with its feature normalisation as the model set it up
// before any audio: every utterance starts from it (see freshUtterance).
struct Scorer {
    ps_decoder_t* ps = nullptr;
    cmn_type_t cmnType = CMN_NONE;
    std::vector<mfcc_t> cmnMean, cmnSum;
    int32 cmnFrames = 0;
    bool phoneLoop = false;  // the free phone loop search is set up (phoneLoopScore)
    acmod_s* acoustic = nullptr;  // its acoustic model, when its sound scores can be shared
    ~Scorer() {
        if (!ps) return;
        // The phone loop keeps the segments of its last hypothesis until its next one and does
        // not free them with the decoder: an empty utterance gives them back first.
        if (phoneLoop && ps_set_search(ps, "phones") == 0 && ps_start_utt(ps) == 0 && ps_end_utt(ps) == 0) {
            int32 best = 0;
            ps_get_hyp(ps, &best);
            for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
            }
        }
        ps_free(ps);
    }
};

// The decoders of one model, shared by all its recognisers. A decoder holds the acoustic model
// and the pronunciation dictionary (about 27 MB); a recogniser that listens needs only the
// front end's speech detection, and a decoder only while it scores an utterance it heard, so
// 240 lines share a few decoders instead of holding one each. At most kScorersPerCore per core
// the process may use are made for long utterances, and one more for brief ones, when all others
// are busy; they go when the model's last recogniser closes.
// Two kinds of decoder (Sounds): one that computes only the sounds its search has active, for
// English vocabularies of kZeroPointWords words or more, and one that computes every sound in
// every frame, for the others (everySound; the reasons are in the header comment); and one that
// computes every sound of a front end warped for another speaker (speakerWarp), made only when a
// word needs it.
enum Sounds { kSearchedSounds = 0, kEverySound = 1, kWarpedSounds = 2 };
struct Model {
    std::string hmm, dict;
    bool german = false;        // its decoders know the German words
    cmd_ln_t* config = nullptr;  // of its first decoder: the settings of each recogniser's front end
    std::mutex mu;               // what follows, and the front ends' use of config
    std::condition_variable cv;
    struct Pool {
        std::vector<std::unique_ptr<Scorer>> idle;
        size_t made = 0;
        size_t longHeld = 0;  // in use for long utterances
        std::set<std::pair<size_t, uint64_t>> waiting;  // utterances waiting: samples, turn
    } pools[3];  // by Sounds
    uint64_t turns = 0;  // of the utterances that asked for a decoder
    size_t limit = 1;  // decoders of each kind for long utterances (one more exists for brief ones)
    ~Model() {
        for (Pool& p : pools) p.idle.clear();
        if (config) cmd_ln_free_r(config);
    }
};

struct Recogniser {
    int32_t handle = 0;
    int32_t database = 0;
    ASR_NOTIFY_PROC notify = nullptr;
    int32_t user = 0;
    std::shared_ptr<Model> model;
    fe_t* fe = nullptr;  // the front end whose speech detection finds the utterances
    SRC_STATE* resampler = nullptr;

    std::mutex mu;
    uint32_t generation = 0;  // counts stops and starts: a word scored across one is dropped
    std::condition_variable cv;
    std::deque<std::vector<int16_t>> queue;  // 16 kHz audio
    std::map<int32_t, std::vector<std::string>> words;  // context -> its active words
    std::vector<std::string> listening;                 // the words listened for
    std::vector<int16_t> utterance;                     // the audio of the running utterance
    std::vector<int32_t> activeContexts;
    int32_t state = ASR_STATE_IDLE;
    bool acquiring = false;
    uint16_t formatTag = 0;
    bool inUtterance = false;
    bool heardSpeech = false;
    bool resumed = false;  // the running utterance follows one turned away
    std::vector<int16_t> turnedAwayEnd;  // the last kSoundBeforeMs of the utterance turned away
    bool scoring = false;  // the worker scores an utterance, without mu
    bool delivering = false;  // the worker calls the notification procedure, without mu
    bool stop = false;
    Result result;
    bool resultPending = false;
    std::thread worker;

    ~Recogniser() {
        {
            std::lock_guard lk(mu);
            stop = true;
        }
        cv.notify_all();
        // The last owner may be the worker itself (closed from inside a notification, or
        // while it scored).
        if (worker.joinable()) {
            if (worker.get_id() == std::this_thread::get_id()) worker.detach();
            else worker.join();
        }
        if (fe) {
            std::lock_guard lk(model->mu);  // the front end shares the model's settings
            fe_free(fe);
        }
        if (resampler) src_delete(resampler);
    }
};

std::mutex gMu;  // the tables below
std::map<int32_t, Database> gDatabases;
std::map<int32_t, Context> gContexts;
std::map<int32_t, std::shared_ptr<Recogniser>> gRecognisers;
int32_t gNextHandle = ASR_FIRST_HANDLE;

std::shared_ptr<Recogniser> recogniserOf(int32_t handle) {
    std::lock_guard lk(gMu);
    auto it = gRecognisers.find(handle);
    return it == gRecognisers.end() ? nullptr : it->second;
}

bool isDirectory(const std::string& p) {
    struct stat st{};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A database name that is a model folder (holding "en-us" style hmm folder "hmm" and
// "dict.dict") is used as it is; any other name takes Debian's English model.
Database modelFor(const std::string& name) {
    if (isDirectory(name + "/hmm")) return {name + "/hmm", name + "/dict.dict", {}};
    return {std::string(kDefaultModel) + "/en-us", std::string(kDefaultModel) + "/cmudict-en-us.dict", {}};
}

// The German pronunciations installed beside this library, empty when they are missing.
std::string germanDictionary() {
    static const std::string path = [] {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&germanDictionary), &info) || !info.dli_fname) return std::string();
        std::string file = info.dli_fname;
        file = file.substr(0, file.rfind('/') + 1) + "tavrix-asr/de.dict";
        struct stat st{};
        return stat(file.c_str(), &st) == 0 ? file : std::string();
    }();
    return path;
}

// German words are in English phones: only a database on Debian's English model has them.
bool offersGerman(const Database& db) {
    return db.hmm == std::string(kDefaultModel) + "/en-us" && !germanDictionary().empty();
}

// The German words of the installed dictionary into the decoder, under their tag.
bool addGerman(ps_decoder_t* ps) {
    std::ifstream in(germanDictionary());
    bool any = false;
    for (std::string line; std::getline(in, line);) {
        const size_t blank = line.find(' ');
        if (blank == std::string::npos || blank == 0) continue;
        const std::string word = line.substr(0, blank) + kGermanTag;
        if (ps_add_word(ps, word.c_str(), line.substr(blank + 1).c_str(), FALSE) < 0) return false;
        any = true;
    }
    return any;
}

// Each blank-separated part of a German word tagged, or the tags taken off again.
std::string tagged(const std::string& words) {
    std::string out;
    size_t at = 0;
    while (at < words.size()) {
        const size_t end = std::min(words.find(' ', at), words.size());
        if (end > at) out += (out.empty() ? "" : " ") + words.substr(at, end - at) + kGermanTag;
        at = end + 1;
    }
    return out;
}
std::string untagged(std::string words) {
    const std::string tag = kGermanTag;
    for (size_t at = words.find(tag); at != std::string::npos; at = words.find(tag, at)) words.erase(at, tag.size());
    return words;
}

int16_t ulawToLinear(uint8_t u) {
    u = static_cast<uint8_t>(~u);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The words of a double-NUL-terminated list as the grammar takes them (lower case, letters,
// digits, blanks, apostrophes and hyphens; UTF-8 letters such as the German "ü" stay).
std::vector<std::string> wordsOf(const char* words) {
    std::vector<std::string> out;
    for (const char* w = words; w && *w; w += std::strlen(w) + 1) {
        std::string word;
        for (const char* c = w; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)) || static_cast<unsigned char>(*c) >= 0x80 || *c == ' ' ||
                *c == '\'' || *c == '-')
                word += *c;
        if (!word.empty()) out.push_back(lower(word));
    }
    return out;
}

// "public <w> = (a | b);"; empty when no word. With hesitations, one of them may come first
// ("uh yes"): a caller who hesitates before the answer still answers.
std::string grammarOf(const std::vector<std::string>& words, const std::vector<std::string>& hesitations = {}) {
    std::string alternatives;
    for (const auto& word : words) {
        if (!alternatives.empty()) alternatives += " | ";
        alternatives += word;
    }
    if (alternatives.empty()) return {};
    std::string before;
    for (const auto& h : hesitations)
        if (std::find(words.begin(), words.end(), h) == words.end()) before += (before.empty() ? "" : " | ") + h;
    if (!before.empty()) before = "[ " + before + " ] ";
    return "#JSGF V1.0;\ngrammar words;\npublic <w> = " + before + "( " + alternatives + " );\n";
}

// Every pronunciation of a word ("w", "w(2)", ...).
std::vector<std::string> pronunciationsOf(ps_decoder_t* ps, const std::string& word) {
    std::vector<std::string> out;
    for (int n = 1;; ++n) {
        char* pron = ps_lookup_word(ps, (n == 1 ? word : word + "(" + std::to_string(n) + ")").c_str());
        if (!pron) return out;
        out.emplace_back(pron);
        ckd_free(pron);
    }
}

// Two words that share a pronunciation: no audio tells them apart.
bool homophones(ps_decoder_t* ps, const std::string& a, const std::string& b) {
    const auto pa = pronunciationsOf(ps, a), pb = pronunciationsOf(ps, b);
    return std::any_of(pa.begin(), pa.end(), [&](const std::string& p) {
        return std::find(pb.begin(), pb.end(), p) != pb.end();
    });
}

bool inDictionary(ps_decoder_t* ps, const std::string& words) {
    size_t at = 0;
    while (at < words.size()) {
        const size_t end = std::min(words.find(' ', at), words.size());
        if (end > at) {
            char* pron = ps_lookup_word(ps, words.substr(at, end - at).c_str());
            if (!pron) return false;
            ckd_free(pron);
        }
        at = end + 1;
    }
    return true;
}

// ps_set_jsgf_string of this pocketsphinx keeps the parsed grammar for ever, so every change of
// the active words would leak it: the grammar is parsed and freed here instead.
// A search of the same name is unset first: replacing the decoder's current search would leave
// the decoder pointing at the freed one.
bool setGrammar(ps_decoder_t* ps, const std::string& name, const std::string& grammar) {
    ps_unset_search(ps, name.c_str());
    jsgf_t* jsgf = jsgf_parse_string(grammar.c_str(), nullptr);
    if (!jsgf) return false;
    bool ok = false;
    if (jsgf_rule_t* rule = jsgf_get_public_rule(jsgf)) {
        const auto lw = static_cast<float32>(cmd_ln_float_r(ps_get_config(ps), "-lw"));
        if (fsg_model_t* fsg = jsgf_build_fsg(jsgf, rule, ps_get_logmath(ps), lw)) {
            ok = ps_set_fsg(ps, name.c_str(), fsg) == 0;
            fsg_model_free(fsg);
        }
    }
    jsgf_grammar_free(jsgf);
    return ok;
}

// Acoustic score of the last hypothesis (fillers and silences included), 0 without one.
int32_t acousticScore(ps_decoder_t* ps) {
    int32_t total = 0;
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
        int32 ascr = 0, lscr = 0, lback = 0;
        ps_seg_prob(seg, &ascr, &lscr, &lback);
        total += ascr;
    }
    return total;
}

// Whether the words are decoded on every sound: German words, and every vocabulary of fewer
// than kZeroPointWords words (the header comment has why).
bool germanWords(const std::vector<std::string>& listening) {
    return std::any_of(listening.begin(), listening.end(), [](const std::string& w) { return w.ends_with(kGermanTag); });
}
bool everySound(const std::vector<std::string>& listening) {
    return listening.size() < kZeroPointWords || germanWords(listening);
}

// The zero point of a word heard in a vocabulary of this many active words: the language's for
// kZeroPointWords words or more, and for fewer the small vocabularies' of the language.
double zeroPoint(size_t words, bool german) {
    if (words >= kZeroPointWords) return german ? kZeroPointGerman : kZeroPoint;
    return german ? kSmallZeroPointGerman : kSmallZeroPoint;
}

// Advantage per frame of the hypothesis over an acoustic score of the same audio as a score.
uint16_t scoreOf(double advantagePerFrame, size_t words, bool german) {
    const double zero = zeroPoint(words, german);
    if (!(advantagePerFrame > zero)) return 0;
    return static_cast<uint16_t>(std::lround(65535.0 * std::tanh((advantagePerFrame - zero) / kScoreScale)));
}

// The decoder's feature normalisation as it is now, kept to start every utterance from it.
void keepInitialState(Scorer& sc) {
    const feat_t* feat = ps_get_feat(sc.ps);
    sc.cmnType = feat->cmn;
    const cmn_t* cmn = feat->cmn_struct;
    if (!cmn) return;
    sc.cmnMean.assign(cmn->cmn_mean, cmn->cmn_mean + cmn->veclen);
    sc.cmnSum.assign(cmn->sum, cmn->sum + cmn->veclen);
    sc.cmnFrames = cmn->nframe;
}

// Starts an utterance from the state the decoder had before its first audio. pocketsphinx
// carries the cepstral mean (and, once audio came in blocks, switches to a running mean for
// good) and the front end's noise estimate from one utterance into the next, so the same audio
// would get another word or score after other calls, or after noise.
bool freshUtterance(Scorer& sc) {
    feat_t* feat = ps_get_feat(sc.ps);
    feat->cmn = sc.cmnType;
    if (cmn_t* cmn = feat->cmn_struct; cmn && !sc.cmnMean.empty()) {
        std::copy(sc.cmnMean.begin(), sc.cmnMean.end(), cmn->cmn_mean);
        std::copy(sc.cmnSum.begin(), sc.cmnSum.end(), cmn->sum);
        cmn->nframe = sc.cmnFrames;
    }
    return ps_start_stream(sc.ps) == 0 && ps_start_utt(sc.ps) == 0;
}

// The speech detection of a recogniser's front end afresh (its noise estimate too), as a
// decoder's is at the start of a stream.
void freshListening(Recogniser& rec) {
    fe_start_stream(rec.fe);
    fe_start_utt(rec.fe);
}

// Listens on after the utterance `turnedAway` was no word, keeping its end: the sound the next
// utterance may follow on (soundWentOn).
void restartUtterance(Recogniser& rec, const std::vector<int16_t>& turnedAway) {
    constexpr size_t samples = kSoundBeforeMs * kModelRate / 1000;
    if (turnedAway.size() > kMaxUtteranceSamples)  // its end was not kept: it lies elsewhere
        rec.turnedAwayEnd.clear();
    else
        rec.turnedAwayEnd.assign(turnedAway.end() - static_cast<long>(std::min(turnedAway.size(), samples)),
                                 turnedAway.end());
    rec.utterance.clear();
    freshListening(rec);
    rec.inUtterance = true;
    rec.resumed = true;
}

// A block through the recogniser's front end: true while it hears speech.
bool hearsSpeech(Recogniser& rec, const std::vector<int16_t>& block) {
    constexpr int32 kFrames = 64;
    static thread_local std::vector<mfcc_t> cep;
    static thread_local std::vector<mfcc_t*> rows;
    const int dim = fe_get_output_size(rec.fe);
    if (cep.size() != static_cast<size_t>(kFrames * dim)) {
        cep.assign(static_cast<size_t>(kFrames * dim), 0);
        rows.resize(kFrames);
        for (int32 i = 0; i < kFrames; ++i) rows[static_cast<size_t>(i)] = cep.data() + i * dim;
    }
    const int16* at = block.data();
    size_t left = block.size();
    while (left > 0) {
        const size_t before = left;
        int32 frames = kFrames;
        if (fe_process_frames(rec.fe, &at, &left, rows.data(), &frames, nullptr) < 0) break;
        if (left == before && frames == 0) break;
    }
    return fe_get_vad_state(rec.fe) != 0;
}

// The acoustic model of a decoder that computes every sound in every frame, ready to keep an
// utterance's sound scores for the decodes after the first (SenoneScores); nullptr when it
// cannot be found, and then each decode computes its own. pocketsphinx has no call that hands
// it out: the decoder holds it after its configuration and reference count, and it is taken
// only when it holds the decoder's own front end and feature computation side by side, as the
// acoustic model does.
acmod_s* sharedScoresOf(ps_decoder_t* ps) {
    struct DecoderHead {
        cmd_ln_t* config;
        int refcount;
        void* acoustic;
    };
    const auto* head = reinterpret_cast<const DecoderHead*>(ps);
    if (head->config != ps_get_config(ps) || !head->acoustic) return nullptr;
    void* const* slots = static_cast<void* const*>(head->acoustic);
    bool found = false;
    for (int i = 0; i + 1 < 8 && !found; ++i)
        found = slots[i] == static_cast<void*>(ps_get_fe(ps)) && slots[i + 1] == static_cast<void*>(ps_get_feat(ps));
    if (!found) return nullptr;
    auto* acoustic = static_cast<acmod_s*>(head->acoustic);
    // A scores stream is read back frame by frame into a table of positions that only this
    // call sizes (decoding a whole utterance enlarges the feature buffer but not that table).
    acmod_grow_feat_buf(acoustic, kMaxSharedScoreFrames);
    return acoustic;
}

// Every front end is made under one lock: pocketsphinx builds a front end's frequency warp from
// globals of its own, which every front end made resets.
std::mutex& frontEndMutex() {
    static std::mutex mu;
    return mu;
}

// The warp of a speakerWarp decoder into its settings, under frontEndMutex. pocketsphinx skips
// parsing a warp equal to the last one it parsed, even after an unwarped front end reset its
// globals: the warp is written alternately with and without a trailing blank, so that each
// warped front end parses it.
bool setWarp(cmd_ln_t* config) {
    static bool blank = false;
    blank = !blank;
    const char* argv[] = {"warp", "-warp_type", "inverse_linear", "-warp_params", kSpeakerWarp[blank ? 1 : 0]};
    return cmd_ln_parse_r(config, ps_args(), 5, const_cast<char**>(argv), FALSE) != nullptr;
}

// A decoder of the model: the model's settings (the reasons are in the header comment), its
// German words added; nullptr when the model cannot be loaded.
std::unique_ptr<Scorer> makeScorer(const Model& model, bool german, Sounds sounds) {
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.hmm.c_str(), "-dict", model.dict.c_str(),
                                   "-samprate", "16000", "-remove_noise", "no", "-dither", "no", "-allphone_ci", "yes", "-compallsen",
                                   sounds == kSearchedSounds ? "no" : "yes", "-pl_window", "0", nullptr);
    if (!config) return nullptr;
    auto sc = std::make_unique<Scorer>();
    {
        std::lock_guard lk(frontEndMutex());
        // The settings are not freed after a refused parse: pocketsphinx does not say whether it freed them.
        if (sounds == kWarpedSounds && !setWarp(config)) return nullptr;
        sc->ps = ps_init(config);
    }
    cmd_ln_free_r(config);
    if (!sc->ps) return nullptr;
    if (sounds != kSearchedSounds) sc->acoustic = sharedScoresOf(sc->ps);
    keepInitialState(*sc);
    if (german && !addGerman(sc->ps)) return nullptr;
    return sc;
}

// The cores this process may run on (its affinity mask), at least one.
size_t usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Whether an utterance of that many samples is brief (kBriefUtteranceSamples).
bool briefUtterance(size_t samples) { return samples <= kBriefUtteranceSamples; }

// A decoder of the model for an utterance of that many samples: an idle one of the kind, a new
// one while fewer than the limit exist, else the next one given back. Long utterances hold at
// most the limit, so that lines hearing music or talk that runs on leave one decoder to the
// answers of the others; and the shortest utterance waiting (of equal ones, the first) has the
// next decoder, so that an answer waits for no more than one scoring, not for every piece of
// music the other lines bring meanwhile.
std::unique_ptr<Scorer> takeScorer(Model& model, Sounds sounds, size_t samples) {
    Model::Pool& pool = model.pools[sounds];
    const bool brief = briefUtterance(samples);
    std::unique_lock lk(model.mu);
    const std::pair<size_t, uint64_t> turn{samples, model.turns++};
    pool.waiting.insert(turn);
    model.cv.wait(lk, [&] {
        return *pool.waiting.begin() == turn && (brief || pool.longHeld < model.limit) &&
               (!pool.idle.empty() || pool.made < model.limit + 1);
    });
    pool.waiting.erase(turn);
    model.cv.notify_all();  // the next one waiting may find a decoder too
    if (!brief) ++pool.longHeld;
    if (!pool.idle.empty()) {
        auto sc = std::move(pool.idle.back());
        pool.idle.pop_back();
        return sc;
    }
    ++pool.made;
    lk.unlock();
    auto sc = makeScorer(model, model.german, sounds);
    if (!sc) {
        lk.lock();
        --pool.made;
        if (!brief) --pool.longHeld;
        model.cv.notify_all();
    }
    return sc;
}

void giveScorer(Model& model, Sounds sounds, bool brief, std::unique_ptr<Scorer> sc) {
    std::lock_guard lk(model.mu);
    Model::Pool& pool = model.pools[sounds];
    pool.idle.push_back(std::move(sc));
    if (!brief) --pool.longHeld;
    model.cv.notify_all();
}

// The sound scores of one utterance as its first decode computed them, in pocketsphinx's own
// stream format, for the other decodes of the same audio: a decoder that computes every sound
// in every frame spent most of its time on them, and each decode of the utterance computed the
// same ones again from the same features. Kept in memory only while the utterance is scored.
struct SenoneScores {
    char* data = nullptr;
    size_t size = 0;
    int frames = 0;
    bool recorded = false;
    SenoneScores() = default;
    SenoneScores(const SenoneScores&) = delete;
    SenoneScores& operator=(const SenoneScores&) = delete;
    ~SenoneScores() { std::free(data); }
};

// The scores of an utterance are shared when its decoder computes every sound and the
// utterance is short enough to hold them (kMaxSharedScoreSamples).
bool sharesScores(const Scorer& sc, const std::vector<int16_t>& audio) {
    return sc.acoustic && audio.size() <= kMaxSharedScoreSamples;
}

// The first decode computes the scores and writes them out; the decoder closes the stream
// when the utterance ends (or here, when it did not get that far).
void decodeRecording(Scorer& sc, const std::vector<int16_t>& audio, SenoneScores& senones) {
    FILE* out = open_memstream(&senones.data, &senones.size);
    const bool writing = out && acmod_set_senfh(sc.acoustic, out) == 0;
    if (out && !writing) {
        acmod_set_senfh(sc.acoustic, nullptr);  // closes it
        out = nullptr;
    }
    ps_process_raw(sc.ps, audio.data(), audio.size(), FALSE, TRUE);
    ps_end_utt(sc.ps);
    if (out) acmod_set_senfh(sc.acoustic, nullptr);
    senones.frames = ps_get_n_frames(sc.ps);
    senones.recorded = writing && senones.data && senones.size > 0;
}

// A later decode searches the recorded scores; false when they did not give every frame back
// (the caller then computes them).
bool decodeRecorded(Scorer& sc, const SenoneScores& senones) {
    FILE* in = fmemopen(senones.data, senones.size, "rb");
    if (!in) return false;
    ps_start_stream(sc.ps);
    const int searched = ps_decode_senscr(sc.ps, in);
    acmod_set_insenfh(sc.acoustic, nullptr);  // also after a search that failed half way
    std::fclose(in);
    return searched >= 0 && ps_get_n_frames(sc.ps) == senones.frames;
}

// The utterance decoded whole under a search: its hypothesis (empty without one) and acoustic
// score. Both sides of a comparison are decoded so: live decoding normalises the features
// with running estimates, which makes its scores differ from a whole decode's. With senones,
// the first decode of the audio keeps its sound scores there and the others reuse them.
bool decodeUtterance(Scorer& sc, const std::vector<int16_t>& audio, const char* search, std::string* word,
                     int32_t* score, SenoneScores* senones = nullptr) {
    if (ps_set_search(sc.ps, search) != 0) return false;
    if (!senones || !senones->recorded || !decodeRecorded(sc, *senones)) {
        if (!freshUtterance(sc)) return false;
        if (senones && !senones->recorded && sharesScores(sc, audio)) {
            decodeRecording(sc, audio, *senones);
        } else {
            ps_process_raw(sc.ps, audio.data(), audio.size(), FALSE, TRUE);
            ps_end_utt(sc.ps);
        }
    }
    int32_t path = 0;
    const char* hyp = ps_get_hyp(sc.ps, &path);
    if (!hyp || !*hyp) return false;
    *word = hyp;
    *score = acousticScore(sc.ps);
    return true;
}

// The level of each 10 ms frame (dB) and where the utterance's sound lies: aboveFloor dB above
// its quietest tenth.
struct Levels {
    std::vector<double> level;
    double threshold = 0;
    bool loud(size_t frame) const { return frame < level.size() && level[frame] > threshold; }
};
Levels levelsOf(const std::vector<int16_t>& audio, double aboveFloor) {
    constexpr size_t frame = kModelRate / 100;
    Levels out;
    for (size_t at = 0; at + frame <= audio.size(); at += frame) {
        double sum = 0;
        for (size_t i = at; i < at + frame; ++i) sum += static_cast<double>(audio[i]) * audio[i];
        out.level.push_back(10 * std::log10(sum / frame + 1));
    }
    if (out.level.empty()) return out;
    std::vector<double> sorted = out.level;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 10), sorted.end());
    out.threshold = sorted[sorted.size() / 10] + aboveFloor;
    return out;
}

// The part of an utterance that holds its sound: from the first to the last 10 ms frame whose
// energy stands aboveFloor dB above the utterance's quietest frames, with kSpeechMargin around
// it. The line's idle noise around a word would otherwise weigh in the utterance's cepstral
// mean and in both decodes.
std::vector<int16_t> speechPart(const std::vector<int16_t>& audio, double aboveFloor) {
    constexpr size_t frame = kModelRate / 100;
    if (audio.size() < 4 * frame) return audio;
    const Levels levels = levelsOf(audio, aboveFloor);
    const auto loud = [&](double l) { return l > levels.threshold; };
    const auto first = std::find_if(levels.level.begin(), levels.level.end(), loud);
    if (first == levels.level.end()) return audio;
    const auto last = std::find_if(levels.level.rbegin(), levels.level.rend(), loud).base();
    const size_t margin = kSpeechMargin * frame;
    const size_t from = static_cast<size_t>(first - levels.level.begin()) * frame;
    const size_t to = static_cast<size_t>(last - levels.level.begin()) * frame;
    return {audio.begin() + static_cast<long>(from > margin ? from - margin : 0),
            audio.begin() + static_cast<long>(std::min(audio.size(), to + margin))};
}

// The utterance raised to the quietest line the decoders hear: where its quietest tenth (10 ms
// frames) lies below kLineFloorDbfs, steady noise in the band a line carries (white noise
// low-passed at 3600 Hz, the same draw for every utterance, so the same audio keeps its word and
// score) makes up the difference; a line at that level or noisier is left as it is. An idle line
// at about -72 dBFS, or digital silence, is far below what the model was trained on: its
// frames around and inside a word set the cepstral mean and the decoders' silence wrong, so that
// a German "nein" came out as "ja", while the same words on a line with some noise were heard
// right.
std::vector<int16_t> lineFloor(const std::vector<int16_t>& audio, double floorDbfs = kLineFloorDbfs) {
    static const std::vector<float> noise = [] {  // at 0 dBFS, repeated under a longer utterance
        std::vector<double> n(4 * kModelRate);
        std::mt19937 random(1);
        std::normal_distribution<double> gauss(0, 1);
        for (double& v : n) v = gauss(random);
        // Two second-order low-pass sections (RBJ's cookbook, Q 1/sqrt 2) at 3600 Hz.
        const double w = 2 * M_PI * 3600 / kModelRate, c = std::cos(w), alpha = std::sin(w) / (2 * M_SQRT1_2);
        const double a0 = 1 + alpha, b0 = (1 - c) / 2 / a0, b1 = (1 - c) / a0, a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
        for (int section = 0; section < 2; ++section) {
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (double& v : n) {
                const double y = b0 * v + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
                x2 = x1, x1 = v, y2 = y1, y1 = y;
                v = y;
            }
        }
        double power = 0;
        for (double v : n) power += v * v;
        const double scale = 32768 / std::sqrt(power / static_cast<double>(n.size()));
        std::vector<float> out(n.size());
        for (size_t i = 0; i < n.size(); ++i) out[i] = static_cast<float>(n[i] * scale);
        return out;
    }();
    constexpr size_t frame = kModelRate / 100;
    std::vector<double> power;
    for (size_t at = 0; at + frame <= audio.size(); at += frame) {
        double sum = 0;
        for (size_t i = at; i < at + frame; ++i) sum += static_cast<double>(audio[i]) * audio[i];
        power.push_back(sum / frame);
    }
    if (power.empty()) return audio;
    std::nth_element(power.begin(), power.begin() + static_cast<long>(power.size() / 10), power.end());
    const double floor = std::pow(32768 * std::pow(10, floorDbfs / 20), 2);
    const double missing = floor - power[power.size() / 10];
    if (missing <= 0) return audio;
    const double gain = std::sqrt(missing) / 32768;
    std::vector<int16_t> out(audio.size());
    for (size_t i = 0; i < audio.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(std::lround(audio[i] + gain * noise[i % noise.size()]), -32768L, 32767L));
    return out;
}

// The floor a small vocabulary's utterance is heard over: kLineFloorUnderWord under its mean
// level, never quieter than kLineFloorDbfs. A word on an idle line stands 50 dB and more
// above the line, further than any speech the model was trained on; there the German "nein" of
// some voices was taken for "ja" or rejected, while the same takes with line noise some 20 dB
// under the voice were heard right.
std::vector<int16_t> floorUnderWord(const std::vector<int16_t>& audio) {
    double sum = 0;
    for (const int16_t v : audio) sum += static_cast<double>(v) * v;
    if (audio.empty()) return audio;
    const double level = 10 * std::log10(sum / static_cast<double>(audio.size()) / (32768.0 * 32768.0) + 1e-12);
    return lineFloor(audio, std::max(kLineFloorDbfs, level - kLineFloorUnderWord));
}

// What a small vocabulary's decoders hear of an utterance: more of it than a larger one's;
// German words over the floor under the word's own level, English ones over the quietest line
// (kQuietestLineDbfs).
std::vector<int16_t> smallVocabularyPart(const std::vector<int16_t>& audio, const std::vector<std::string>& listening) {
    const std::vector<int16_t> part = speechPart(audio, kSmallSpeechAboveFloor);
    return germanWords(listening) ? floorUnderWord(part) : lineFloor(part, kQuietestLineDbfs);
}

// The phones of a word as the dictionary has it (a second pronunciation "w(2)" included).
int phonesOf(ps_decoder_t* ps, const char* word) {
    char* pron = ps_lookup_word(ps, word);
    if (!pron) return 0;
    int phones = 0;
    for (const char* c = pron; *c; ++c) phones += *c != ' ' && (c == pron || c[-1] == ' ');
    ckd_free(pron);
    return phones;
}

// The 10 ms frames of sound (kBesideAboveFloor over the line floor, kBesideBelowPeak under the
// loudest) that lie outside the words of the last hypothesis, where its search put silence or
// noise, and the frames by which a word was stretched beyond kMaxFramesPerPhone per phone to
// cover more than itself.
int speechBesideWord(ps_decoder_t* ps, const std::vector<int16_t>& audio) {
    int first = -1, last = -1, beside = 0;
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
        const char* w = ps_seg_word(seg);
        if (!w || w[0] == '<' || w[0] == '[') continue;  // <sil>, [NOISE], [SPEECH]
        int from = 0, to = 0;
        ps_seg_frames(seg, &from, &to);
        if (first < 0) first = from;
        last = to;
        if (const int phones = phonesOf(ps, w); phones > 0) beside += std::max(0, to - from + 1 - kMaxFramesPerPhone * phones);
    }
    Levels levels = levelsOf(lineFloor(audio), kBesideAboveFloor);
    if (!levels.level.empty())
        levels.threshold = std::max(levels.threshold, *std::max_element(levels.level.begin(), levels.level.end()) - kBesideBelowPeak);
    for (size_t f = 0; f < levels.level.size(); ++f)
        beside += levels.loud(f) && (static_cast<int>(f) < first || static_cast<int>(f) > last);
    return beside;
}

// The hesitations of the model's dictionary (kHesitations).
std::vector<std::string> hesitationsOf(ps_decoder_t* ps) {
    std::vector<std::string> out;
    for (const char* h : kHesitations)
        if (inDictionary(ps, h)) out.emplace_back(h);
    return out;
}

// The word of the last hypothesis when it is a hesitation, a pause, then the word: empty
// otherwise. Without the pause the "hesitation" may be the word's own first sound ("eh" and
// "eight" for seven).
std::string afterHesitation(ps_decoder_t* ps, const std::vector<std::string>& hesitations) {
    std::string word;
    int part = 0;  // 0 before the hesitation, 1 after it, 2 after its pause
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
        const char* text = ps_seg_word(seg);
        const std::string w = text ? text : "";
        const bool filler = w.empty() || w[0] == '<' || w[0] == '[';
        const bool hesitation = std::find(hesitations.begin(), hesitations.end(), w) != hesitations.end();
        if ((part == 0 && !filler && !hesitation) || (part == 1 && !filler)) {
            ps_seg_free(seg);  // an iteration left early is freed by its caller
            return {};
        }
        if (part == 0 && hesitation) part = 1;
        else if (part == 1) part = 2;
        else if (part == 2 && !filler) word += (word.empty() ? "" : " ") + w;
    }
    return word;
}

// The frames the last hypothesis gives its word (after a hesitation, the word after it) and their
// acoustic score: fillers, pauses and the hesitation left out.
struct WordSpan {
    int first = -1, last = -1;
    int32_t score = 0;
    int frames() const { return first < 0 ? 0 : last - first + 1; }
};
WordSpan wordSpanOf(ps_decoder_t* ps, const std::vector<std::string>& hesitations) {
    WordSpan span;
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
        const char* text = ps_seg_word(seg);
        if (!text || text[0] == '<' || text[0] == '[' ||
            std::find(hesitations.begin(), hesitations.end(), text) != hesitations.end())
            continue;
        int from = 0, to = 0;
        ps_seg_frames(seg, &from, &to);
        int32 ascr = 0, lscr = 0, lback = 0;
        ps_seg_prob(seg, &ascr, &lscr, &lback);
        if (span.first < 0) span.first = from;
        span.last = to;
        span.score += ascr;
    }
    return span;
}

// The frames and acoustic score of each segment of the last hypothesis (fillers included).
struct Segment {
    int from = 0, to = 0;
    int32_t score = 0;
};
std::vector<Segment> segmentsOf(ps_decoder_t* ps) {
    std::vector<Segment> out;
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
        Segment s;
        ps_seg_frames(seg, &s.from, &s.to);
        int32 lscr = 0, lback = 0;
        ps_seg_prob(seg, &s.score, &lscr, &lback);
        out.push_back(s);
    }
    return out;
}

// The acoustic score segments give the frames of a span: each counted by the share of its frames
// inside the span.
double scoreWithin(const std::vector<Segment>& segments, const WordSpan& span) {
    double total = 0;
    for (const Segment& s : segments) {
        const int inside = std::min(s.to, span.last) - std::max(s.from, span.first) + 1;
        if (inside <= 0 || s.to < s.from) continue;
        total += static_cast<double>(s.score) * inside / (s.to - s.from + 1);
    }
    return total;
}
double scoreWithin(ps_decoder_t* ps, const WordSpan& span) { return scoreWithin(segmentsOf(ps), span); }

// Whether a German word of a small vocabulary fits its own frames far worse than the best
// competitor does there (kMinOwnFramesAdvantageGerman), with the competitors' decode the last
// one. The whole utterance's comparison, which the score is made of, counts the frames both
// decodes explain alike (the line around the word, sound beside it), and these dilute a wrong
// word's loss over its own frames; the word's frames alone leave out speech its decode put in
// silence (a slow onset or end), which counts against a wrong word over the whole utterance.
// So a word must pass both.
bool losesOverItsOwnFrames(ps_decoder_t* ps, const WordSpan& span, size_t words, bool german) {
    if (!german || words >= kZeroPointWords || span.frames() <= 0) return false;
    return (span.score - scoreWithin(ps, span)) / span.frames() < kMinOwnFramesAdvantageGerman;
}

// The acoustic score of the free phone loop over the audio: the best any sequence of the
// model's phones does there, what no grammar can beat by much.
bool phoneLoopScore(Scorer& sc, const std::vector<int16_t>& audio, int32_t* score, SenoneScores* senones) {
    if (!sc.phoneLoop) {
        if (ps_set_allphone(sc.ps, "phones", nullptr) != 0) return false;
        sc.phoneLoop = true;
    }
    std::string phones;
    return decodeUtterance(sc, audio, "phones", &phones, score, senones);
}

// The free phone loop's decode of an utterance: its acoustic score and segments.
struct PhoneLoop {
    int32_t score = 0;
    std::vector<Segment> segments;
};

// How well the grammar's decode (acoustic score own over frames, its word over span) explains the
// audio against the free phone loop, per frame (kMinFitPerFrame): over the word's frames and over
// the rest (the line and pauses around it), the rest weighing at least as much as the word. How
// much line is left around a word depends on the line's noise (speechPart trims 12 dB over it):
// under noise little is, and the word's own frames, which the noise spoils, weighed nearly alone.
// German words keep the plain mean over the frames: weighed so, their calibration half took 13
// more other words and digits for an answer under pink noise for 5 more answers (bench/README.md).
double fitPerFrame(const WordSpan& span, int32_t own, int frames, const PhoneLoop& loop, bool german) {
    const int rest = frames - span.frames();
    if (german || span.frames() <= 0 || rest <= 0) return static_cast<double>(own - loop.score) / frames;
    const double loopWord = scoreWithin(loop.segments, span);
    const double wordFit = (span.score - loopWord) / span.frames();
    const double restFit = ((own - span.score) - (loop.score - loopWord)) / rest;
    const int restWeight = std::max(rest, span.frames());
    return (wordFit * span.frames() + restFit * restWeight) / (span.frames() + restWeight);
}

// Whether the last hypothesis (its word over span) is the word alone: little sound lies beside
// its words (kMaxSpeechBesideWord, for a small vocabulary kMaxSmallSpeechBesideWord), and for a
// small vocabulary its grammar also explains the audio nearly as well as the free phone loop
// (fitPerFrame at least kMinFitPerFrame). The phone loop is decoded once per utterance (loop
// keeps it).
bool oneWordSaid(Scorer& sc, const std::vector<std::string>& listening, const std::vector<int16_t>& audio,
                 int32_t own, int frames, const WordSpan& span, std::optional<PhoneLoop>& loop, SenoneScores& senones) {
    const size_t words = listening.size();
    if (words >= kZeroPointWords) return speechBesideWord(sc.ps, audio) <= kMaxSpeechBesideWord;
    if (speechBesideWord(sc.ps, audio) > kMaxSmallSpeechBesideWord) return false;
    if (!loop) {
        PhoneLoop decoded;
        if (!phoneLoopScore(sc, audio, &decoded.score, &senones)) return false;
        decoded.segments = segmentsOf(sc.ps);
        loop = std::move(decoded);
    }
    return fitPerFrame(span, own, frames, *loop, germanWords(listening)) >= kMinFitPerFrame;
}

// The grammar's decode of an utterance (speakerWarp): the word it names, its acoustic score and
// frames, and how much better a frame it fits than the vocabulary's other words.
struct GrammarFit {
    std::string word;
    int32_t score = 0;
    int frames = 0;
    double margin = std::numeric_limits<double>::infinity();  // none without another word
};

// The fit of the grammar's decode, its margin from the other words' decode over the same sound
// scores (a decode that replaces the decoder's last hypothesis); with hesitations, both grammars
// allow one before the word.
GrammarFit fitOf(Scorer& sc, const std::vector<std::string>& listening, const std::vector<int16_t>& audio,
                 const std::string& word, int32_t own, int frames, SenoneScores& senones,
                 const std::vector<std::string>& hesitations = {}) {
    GrammarFit fit{word, own, frames, std::numeric_limits<double>::infinity()};
    std::vector<std::string> others;
    for (const auto& w : listening)
        if (w != word) others.push_back(w);
    std::string other;
    int32_t otherScore = 0;
    if (frames > 0 && !others.empty() && setGrammar(sc.ps, "others", grammarOf(others, hesitations)) &&
        decodeUtterance(sc, audio, "others", &other, &otherScore, &senones))
        fit.margin = static_cast<double>(own - otherScore) / frames;
    return fit;
}

// Whether a warped decode names the utterance instead of the plain one: another word, fitting
// better by kWarpPrior a frame.
bool renames(const GrammarFit& plain, const std::string& word, int32_t own) {
    return plain.frames > 0 && word != plain.word && static_cast<double>(own - plain.score) / plain.frames > kWarpPrior;
}

// The most a word of a small vocabulary may score for its margin over the vocabulary's other
// words (kMarginScale): a word the grammar barely prefers to another answer is no sure answer,
// however well it fits against the competitors; with no other word to decode, nothing caps it.
uint16_t marginCap(double margin) {
    if (std::isinf(margin)) return 65535;
    return static_cast<uint16_t>(std::max(1L, std::lround(65535.0 * std::tanh(std::max(0.0, margin) / kMarginScale))));
}

// The result of an utterance: the whole utterance decoded by a grammar of the words listened
// for (its word is the result) and among that word's competitors. No word when the decode
// finds none, or when the utterance is longer than a word recogniser hears (noise). Score 0
// when more was said than the word (oneWordSaid: a sentence, the talk of several people),
// unless it was a hesitation and a pause before the word: then the grammar with a hesitation
// before its words explains the utterance as one word.
// A word of a small vocabulary scores no more than its margin over the vocabulary's other words
// allows (marginCap).
// With fit, the grammar's fit is kept there when the word was said on its own (an utterance of
// more than the word keeps none: the speaker warp is not tried on it); with renaming, only a
// result that renames the plain decode's (renames) is had, else none.
Result resultOf(Scorer& sc, const std::vector<std::string>& listening, const std::vector<int16_t>& audio,
                GrammarFit* fit = nullptr, const GrammarFit* renaming = nullptr) {
    if (audio.size() > kMaxUtteranceSamples || !setGrammar(sc.ps, "listen", grammarOf(listening))) return {};
    std::string word;
    int32_t own = 0;
    SenoneScores senones;
    if (!decodeUtterance(sc, audio, "listen", &word, &own, &senones)) return {};
    WordSpan span = wordSpanOf(sc.ps, {});
    const int frames = ps_get_n_frames(sc.ps);
    if (renaming && !renames(*renaming, word, own)) return {};
    if (frames <= 0) return {untagged(word), 0};
    std::optional<PhoneLoop> loop;
    const bool small = listening.size() < kZeroPointWords;
    GrammarFit evidence;  // the word's margin over the vocabulary's other words (small vocabularies)
    if (!oneWordSaid(sc, listening, audio, own, frames, span, loop, senones)) {
        const std::vector<std::string> hesitations = hesitationsOf(sc.ps);
        std::string said, after;
        int32_t hesitant = 0;
        if (hesitations.empty() || !setGrammar(sc.ps, "hesitant", grammarOf(listening, hesitations)) ||
            !decodeUtterance(sc, audio, "hesitant", &said, &hesitant, &senones) ||
            (after = afterHesitation(sc.ps, hesitations)).empty())
            return {untagged(word), 0};
        span = wordSpanOf(sc.ps, hesitations);
        if (!oneWordSaid(sc, listening, audio, hesitant, frames, span, loop, senones)) return {untagged(word), 0};
        word = after;
        own = hesitant;
        if (small) evidence = fitOf(sc, listening, audio, word, own, frames, senones, hesitations);
    } else if (small || fit) {
        evidence = fitOf(sc, listening, audio, word, own, frames, senones);
        if (fit) *fit = evidence;
    }
    const uint16_t cap = small ? marginCap(evidence.margin) : 65535;
    const std::string heard = untagged(word);
    std::vector<std::string> rivals;
    for (const auto& w : listening)
        if (w != word && !homophones(sc.ps, w, word)) rivals.push_back(w);
    const auto same = kSameAnswer.find(word);
    for (const char* w : kCompetitors)
        if (w != word && std::find(rivals.begin(), rivals.end(), w) == rivals.end() && inDictionary(sc.ps, w) &&
            !homophones(sc.ps, w, word) &&
            (same == kSameAnswer.end() || std::find(same->second.begin(), same->second.end(), w) == same->second.end()))
            rivals.push_back(w);
    std::string rival;
    int32_t rivalScore = 0;
    if (rivals.empty() || !setGrammar(sc.ps, "rivals", grammarOf(rivals)) ||
        !decodeUtterance(sc, audio, "rivals", &rival, &rivalScore, &senones))
        return {heard, cap};
    const bool german = word.ends_with(kGermanTag);
    if (losesOverItsOwnFrames(sc.ps, span, listening.size(), german)) return {heard, 0};
    return {heard, std::min(cap, scoreOf(static_cast<double>(own - rivalScore) / frames, listening.size(), german))};
}

#ifdef TAVRIX_TEST_HOOKS
// Test hook (builds with TAVRIX_TEST_HOOKS): scorings held at their start, so that a test can
// stop or close a recogniser while it scores.
struct ScoringHold {
    std::mutex mu;
    std::condition_variable cv;
    bool hold = false, holdLong = false;
    int held = 0, running = 0;
};
ScoringHold& scoringHold() {
    static ScoringHold h;
    return h;
}
void scoringBegins() {
    ScoringHold& h = scoringHold();
    std::unique_lock lk(h.mu);
    ++h.running;
    h.cv.notify_all();
    if (!h.hold) return;
    ++h.held;
    h.cv.notify_all();
    h.cv.wait(lk, [&] { return !h.hold; });
    --h.held;
}
// Test hook: with holdLong, a scoring of a long utterance waits once it has its decoder.
void longScoringHasDecoder(bool brief) {
    ScoringHold& h = scoringHold();
    std::unique_lock lk(h.mu);
    if (brief || !h.holdLong) return;
    ++h.held;
    h.cv.notify_all();
    h.cv.wait(lk, [&] { return !h.holdLong; });
    --h.held;
}
void scoringEnds() {
    ScoringHold& h = scoringHold();
    std::lock_guard lk(h.mu);
    --h.running;
    h.cv.notify_all();
}
#endif

// An utterance the non-speech gate turns down for want of a pitch that is rather a whispered
// word (kMinWhisperPeaks): no tonal frame, its energy in formant-like peaks, a word's length.
bool whisperedWord(const tavrix::asr::SoundShape& s) {
    return !tavrix::asr::isPitched(s) && s.tonal == 0 && s.loud >= kMinWhisperFrames && s.peaks >= kMinWhisperPeaks;
}

// Whether the utterance began within kMinOnsetRiseDb of its loudest: in the middle of a sound
// that was already going on, not at a word's onset.
bool beganMidSound(const std::vector<int16_t>& audio) {
    const std::vector<double> level = levelsOf(audio, 0).level;
    if (level.size() < 3) return false;
    return std::max(level[0], level[1]) > *std::max_element(level.begin(), level.end()) - kMinOnsetRiseDb;
}

// Whether the sound turned away before the utterance never fell kMinQuietBeforeDb under the
// utterance's loudest 10 ms: the same sound going on, struck again, not a word out of the line's
// quiet. `before`: the end of what was turned away (empty: nothing was).
bool soundWentOn(const std::vector<int16_t>& before, const std::vector<int16_t>& audio) {
    const std::vector<double> was = levelsOf(before, 0).level, level = levelsOf(audio, 0).level;
    if (was.empty() || level.empty()) return false;
    return *std::min_element(was.begin(), was.end()) > *std::max_element(level.begin(), level.end()) - kMinQuietBeforeDb;
}

// Whether an utterance is heard also through the speaker warp: English answers of a small
// vocabulary.
bool warpedToo(const std::vector<std::string>& listening) {
    return listening.size() < kZeroPointWords && !germanWords(listening);
}

// A voice whose resonances lie lower than those of the model's speakers (a longer vocal tract)
// can be heard as another word of the vocabulary ("yes" as "no"). Where the plain decode's word
// was close to another word (kWarpMaxMargin), the utterance is decoded again on a warped front
// end; when the warped grammar fits better and names the other word (renames), the warped
// decoder judges it whole. A word the warp does not rename keeps the plain decode's result, so
// that the warp takes no more other words for an answer than the plain decode does.
Result speakerWarp(Model& model, const std::vector<std::string>& listening, const std::vector<int16_t>& audio,
                   const GrammarFit& plain, Result plainResult) {
    if (plain.frames <= 0 || plain.margin >= kWarpMaxMargin) return plainResult;
    const bool brief = briefUtterance(audio.size());
    auto sc = takeScorer(model, kWarpedSounds, audio.size());
    if (!sc) return plainResult;
    Result warped = resultOf(*sc, listening, audio, nullptr, &plain);
    giveScorer(model, kWarpedSounds, brief, std::move(sc));
    return warped.word.empty() ? plainResult : warped;
}

// Scores an utterance on one of the model's decoders; no word when none can be had. `resumed`:
// the recogniser turned the utterance before it away and listened on; `before`: that one's end.
Result score(Model& model, const std::vector<std::string>& listening, const std::vector<int16_t>& audio,
             bool resumed, const std::vector<int16_t>& before) {
#ifdef TAVRIX_TEST_HOOKS
    scoringBegins();
#endif
    Result result;
    const std::vector<int16_t> sound = speechPart(audio, kSpeechAboveFloor);
    // Noise, tones and knocks are no words: no decoder hears them, and the recogniser listens on.
    // A whispered word, which has no pitch either, is heard. The voice detector hears the whole
    // utterance, so that it has the line before the sound.
    const tavrix::asr::SoundShape shape = tavrix::asr::shapeOf(sound);
    if ((!tavrix::asr::isSpeech(shape) && !whisperedWord(shape)) || !tavrix::asr::holdsVoice(audio)) {
#ifdef TAVRIX_TEST_HOOKS
        scoringEnds();
#endif
        return result;
    }
    const bool small = listening.size() < kZeroPointWords;
    const Sounds sounds = everySound(listening) ? kEverySound : kSearchedSounds;
    // A small vocabulary hears more of the utterance, over a floor (smallVocabularyPart); the
    // zero points of larger ones were chosen without either, and the floor let a human "of"
    // through as a digit.
    const std::vector<int16_t> heard = small ? smallVocabularyPart(audio, listening) : sound;
    // The rest of a sound turned away is no word either: no decoder hears it, the recogniser
    // listens on.
    const bool brief = briefUtterance(heard.size());
    if (!(resumed && (beganMidSound(heard) || soundWentOn(before, heard))))
        if (auto sc = takeScorer(model, sounds, heard.size())) {
#ifdef TAVRIX_TEST_HOOKS
            longScoringHasDecoder(brief);
#endif
            GrammarFit fit;
            const bool warp = warpedToo(listening);
            result = resultOf(*sc, listening, heard, warp ? &fit : nullptr);
            giveScorer(model, sounds, brief, std::move(sc));
            if (warp && !result.word.empty()) result = speakerWarp(model, listening, heard, fit, std::move(result));
        }
#ifdef TAVRIX_TEST_HOOKS
    scoringEnds();
#endif
    return result;
}

// Worker: listens to queued audio; an utterance that held speech and fell silent is scored
// without mu, so that stopping, starting, changing the words or closing never waits for it.
void work(std::shared_ptr<Recogniser> rec) {
    std::unique_lock lk(rec->mu);
    for (;;) {
        if (rec->queue.empty()) rec->cv.notify_all();  // all audio heard (the test hook waits for it)
        rec->cv.wait(lk, [&] { return rec->stop || !rec->queue.empty(); });
        if (rec->stop) return;
        std::vector<int16_t> block = std::move(rec->queue.front());
        rec->queue.pop_front();
        if (rec->state != ASR_STATE_LISTENING || !rec->inUtterance) continue;
        if (rec->utterance.size() <= kMaxUtteranceSamples)
            rec->utterance.insert(rec->utterance.end(), block.begin(), block.end());
        if (hearsSpeech(*rec, block)) {
            rec->heardSpeech = true;
            continue;
        }
        if (!rec->heardSpeech) continue;
        rec->inUtterance = false;
        rec->heardSpeech = false;
        // The line keeps handing in audio meanwhile (dropped, as the utterance is over).
        const std::vector<int16_t> audio = std::move(rec->utterance);
        rec->utterance.clear();
        const std::vector<std::string> listening = rec->listening;
        const uint32_t generation = rec->generation;
        const bool resumed = rec->resumed;
        const std::vector<int16_t> before = resumed ? rec->turnedAwayEnd : std::vector<int16_t>{};
        rec->scoring = true;
        lk.unlock();
        Result result = score(*rec->model, listening, audio, resumed, before);
        lk.lock();
        rec->scoring = false;
        if (rec->stop) return;
        if (generation != rec->generation) continue;  // stopped or started again meanwhile
        if (result.word.empty()) {
            restartUtterance(*rec, audio);  // noise: listen on
            continue;
        }
        rec->result = std::move(result);
        rec->resultPending = true;
        rec->state = ASR_STATE_DONE;
        rec->queue.clear();
        uint8_t record[ASR_NOTIFY_SIZE] = {};
        const uint32_t h = static_cast<uint32_t>(rec->handle), u = static_cast<uint32_t>(rec->user);
        std::memcpy(record, &h, 4);
        record[8] = ASR_NOTIFY_RESULT;
        std::memcpy(record + 16, &u, 4);
        ASR_NOTIFY_PROC notify = rec->notify;
        // The application queries and releases the result from inside the notification.
        rec->delivering = true;
        lk.unlock();
        if (notify) notify(record);
        lk.lock();
        rec->delivering = false;
    }
}

void stopListening(Recogniser& rec) {
    ++rec.generation;
    rec.inUtterance = false;
    rec.heardSpeech = false;
    rec.resumed = false;
    rec.turnedAwayEnd.clear();
    rec.utterance.clear();
    rec.queue.clear();
    rec.state = ASR_STATE_IDLE;
}

}  // namespace

ASR_EXPORT int32_t asrRecGetVersion(int32_t, int32_t* version4) {
    if (!version4) return ASR_ERR_ARGUMENT;
    const int32_t v[4] = {1, 0, 0, 0};
    std::memcpy(version4, v, sizeof v);
    return 0;
}

ASR_EXPORT int32_t asrDbOpen(const char* database) {
    if (!database) return ASR_ERR_ARGUMENT;
    Database db = modelFor(database);
    db.name = database;
    if (!isDirectory(db.hmm)) return ASR_ERR_MODEL;
    std::lock_guard lk(gMu);
    const int32_t h = gNextHandle++;
    gDatabases[h] = std::move(db);
    return h;
}

ASR_EXPORT int32_t asrDbClose(int32_t database) {
    std::lock_guard lk(gMu);
    return gDatabases.erase(database) ? 0 : ASR_ERR_HANDLE;
}

ASR_EXPORT int32_t asrUsrRegister(int32_t database, const char* user, int32_t, const char*) {
    std::lock_guard lk(gMu);
    if (!gDatabases.count(database)) return ASR_ERR_HANDLE;
    return user && *user ? 0 : ASR_ERR_ARGUMENT;
}

// Context handles are opened by the context store (AsrContextStore.cpp); the recogniser only
// needs to know them.
int32_t asrRegisterContext(int32_t database, const std::string& name, bool german) {
    std::lock_guard lk(gMu);
    if (!gDatabases.count(database)) return ASR_ERR_HANDLE;
    const int32_t h = gNextHandle++;
    gContexts[h] = {database, name, german};
    return h;
}

std::string asrGermanDictionary(int32_t database) {
    std::lock_guard lk(gMu);
    auto it = gDatabases.find(database);
    return it != gDatabases.end() && offersGerman(it->second) ? germanDictionary() : std::string();
}

bool asrForgetContext(int32_t context) {
    std::lock_guard lk(gMu);
    return gContexts.erase(context) > 0;
}

bool asrDatabaseOf(int32_t database, std::string& name, std::string& dict) {
    std::lock_guard lk(gMu);
    auto it = gDatabases.find(database);
    if (it == gDatabases.end()) return false;
    name = it->second.name;
    dict = it->second.dict;
    return true;
}

// pocketsphinx logs through one stream per process. A decoder set up with a log file of its
// own (-logfn) opens that file, makes it the stream and closes the one before, which decoders
// on other lines may be writing to at that moment (a freed FILE written to: a corrupted heap).
// The log is turned off once, before the first decoder, and no decoder names a log file.
namespace {
void silencePocketsphinxLog() {
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

// The shared decoders of a database's model; its first decoder is made here, so that a model
// that cannot be loaded is refused when the recogniser opens.
std::shared_ptr<Model> modelOf(const Database& db) {
    static std::mutex mu;  // one loads a model at a time; the others then share it
    static std::map<std::string, std::weak_ptr<Model>> models;
    std::lock_guard lk(mu);
    const std::string key = db.hmm + '\n' + db.dict;
    if (auto model = models[key].lock()) return model;
    auto model = std::make_shared<Model>();
    model->hmm = db.hmm;
    model->dict = db.dict;
    model->german = offersGerman(db);
    auto first = makeScorer(*model, model->german, kSearchedSounds);
    if (!first) return nullptr;
    model->config = cmd_ln_retain(ps_get_config(first->ps));
    model->pools[kSearchedSounds].made = 1;
    model->limit = usableCores() * kScorersPerCore;
    model->pools[kSearchedSounds].idle.push_back(std::move(first));
    // The dictionaries are read here, where the recogniser opens, rather than at the first word
    // list checked, which comes on the application's thread while its caller waits.
    (void)asrDictionaryHas(model->dict, std::string());
    if (model->german) (void)asrDictionaryHas(germanDictionary(), std::string());
    models[key] = model;
    return model;
}

// A recogniser's words are checked as the decoder would: each part of each word in the
// dictionary of its language, and the words a grammar.
bool pronounceable(const Model& model, const std::vector<std::string>& words, bool german) {
    const std::string dict = german ? germanDictionary() : model.dict;
    for (const std::string& w : words) {
        size_t at = 0;
        const std::string plain = german ? untagged(w) : w;
        while (at < plain.size()) {
            const size_t end = std::min(plain.find(' ', at), plain.size());
            if (end > at && !asrDictionaryHas(dict, plain.substr(at, end - at))) return false;
            at = end + 1;
        }
    }
    jsgf_t* jsgf = jsgf_parse_string(grammarOf(words).c_str(), nullptr);
    const bool ok = jsgf && jsgf_get_public_rule(jsgf);
    if (jsgf) jsgf_grammar_free(jsgf);
    return ok;
}

}  // namespace

ASR_EXPORT int32_t asrRecOpenEx(int32_t database, const char*, int32_t, int32_t, int32_t, ASR_NOTIFY_PROC notify,
                                int32_t user) {
    Database db;
    {
        std::lock_guard lk(gMu);
        auto it = gDatabases.find(database);
        if (it == gDatabases.end()) return ASR_ERR_HANDLE;
        db = it->second;
    }
    silencePocketsphinxLog();
    auto rec = std::make_shared<Recogniser>();
    rec->model = modelOf(db);
    if (!rec->model) return ASR_ERR_MODEL;
    {
        std::lock_guard lk(rec->model->mu);
        std::lock_guard front(frontEndMutex());
        rec->fe = fe_init_auto_r(rec->model->config);
    }
    if (!rec->fe) return ASR_ERR_MODEL;
    int err = 0;
    rec->resampler = src_new(SRC_SINC_FASTEST, 1, &err);
    if (!rec->resampler) return ASR_ERR_MEMORY;
    rec->database = database;
    rec->notify = notify;
    rec->user = user;
    std::lock_guard lk(gMu);
    rec->handle = gNextHandle++;
    rec->worker = std::thread(work, rec);
    gRecognisers[rec->handle] = rec;
    return rec->handle;
}

namespace {

// Under a sanitizer the allocator is the sanitizer's: glibc's arenas hold nothing of ours, and
// trimming them while other threads start and end reads arenas those threads are tearing down.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAVRIX_ASR_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVRIX_ASR_SANITIZED 1
#endif
void ReturnFreedMemory() {
#ifndef TAVRIX_ASR_SANITIZED
    malloc_trim(0);
#endif
}

}  // namespace

// Returns at once: a worker that is scoring is left to finish on its own (its word dropped),
// and the recogniser goes with it. The memory of what closed goes back to the system.
ASR_EXPORT int32_t asrRecClose(int32_t recogniser) {
    std::shared_ptr<Recogniser> rec;
    {
        std::lock_guard lk(gMu);
        auto it = gRecognisers.find(recogniser);
        if (it == gRecognisers.end()) return ASR_ERR_HANDLE;
        rec = std::move(it->second);
        gRecognisers.erase(it);
    }
    bool scoring = false;
    {
        std::lock_guard lk(rec->mu);
        rec->stop = true;
        scoring = rec->scoring;
        if (scoring && rec->worker.joinable()) rec->worker.detach();
    }
    rec->cv.notify_all();
    if (!scoring && rec->worker.joinable() && rec->worker.get_id() != std::this_thread::get_id()) rec->worker.join();
    rec.reset();
    ReturnFreedMemory();
    return 0;
}

ASR_EXPORT int32_t asrRecCtxActivateEx(int32_t recogniser, const uint8_t* table, int32_t count, int32_t) {
    auto rec = recogniserOf(recogniser);
    if (!rec) return ASR_ERR_HANDLE;
    if (count < 0 || (count > 0 && !table)) return ASR_ERR_ARGUMENT;
    std::vector<int32_t> contexts;
    for (int32_t i = 0; i < count; ++i) {
        int32_t h = 0;
        std::memcpy(&h, table + static_cast<size_t>(i) * ASR_ACTIVATION_ENTRY_SIZE, 4);
        std::lock_guard lk(gMu);
        if (!gContexts.count(h)) return ASR_ERR_HANDLE;
        contexts.push_back(h);
    }
    std::lock_guard lk(rec->mu);
    rec->activeContexts = std::move(contexts);
    if (count == 0) rec->words.clear();
    return 0;
}

ASR_EXPORT int32_t asrRecSetActiveWords(int32_t recogniser, int32_t context, int32_t, const void*, const char* words) {
    auto rec = recogniserOf(recogniser);
    if (!rec) return ASR_ERR_HANDLE;
    bool german = false;
    {
        std::lock_guard tables(gMu);
        auto it = gContexts.find(context);
        german = it != gContexts.end() && it->second.german;
    }
    std::vector<std::string> list = wordsOf(words);
    if (german)
        for (auto& w : list) w = tagged(w);
    std::lock_guard lk(rec->mu);
    if (std::find(rec->activeContexts.begin(), rec->activeContexts.end(), context) == rec->activeContexts.end())
        return ASR_ERR_HANDLE;
    if (german && !rec->model->german) return ASR_ERR_GRAMMAR;
    if (list.empty()) {
        rec->words.erase(context);
        return 0;
    }
    if (!pronounceable(*rec->model, list, german)) return ASR_ERR_GRAMMAR;
    rec->words[context] = std::move(list);
    return 0;
}

// Parameter 7 (one 32-bit value) is taken and kept; this engine has no other parameters.
ASR_EXPORT int32_t asrRecSetParam(int32_t recogniser, int32_t parameter, const void* value, int32_t size) {
    auto rec = recogniserOf(recogniser);
    if (!rec) return ASR_ERR_HANDLE;
    if (!value || size != 4 || parameter < 0) return ASR_ERR_ARGUMENT;
    return 0;
}

ASR_EXPORT int32_t asrRecSetMode(int32_t recogniser, int32_t mode) {
    auto rec = recogniserOf(recogniser);
    if (!rec) return ASR_ERR_HANDLE;
    return mode >= 0 && mode <= 3 ? 0 : ASR_ERR_ARGUMENT;
}

ASR_EXPORT int32_t asrRecAcqOpenEx(int32_t recogniser, const uint8_t* format, int32_t) {
    auto rec = recogniserOf(recogniser);
    if (!rec) return ASR_ERR_HANDLE;
    if (!format) return ASR_ERR_ARGUMENT;
    uint16_t tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    std::memcpy(&tag, format, 2);
    std::memcpy(&channels, format + 2, 2);
    std::memcpy(&rate, format + 4, 4);
    std::memcpy(&bits, format + 14, 2);
    if ((tag != ASR_FORMAT_ALAW && tag != ASR_FORMAT_ULAW) || channels != 1 || rate != 8000 || bits != 8)
        return ASR_ERR_ARGUMENT;
    std::lock_guard lk(rec->mu);
    // Opening again (after a result, without a close) starts the acquisition afresh.
    if (rec->acquiring) stopListening(*rec);
    rec->formatTag = tag;
    rec->acquiring = true;
    src_reset(rec->resampler);
    return 0;
}

ASR_EXPORT int32_t asrRecAcqClose(int32_t recogniser) {
    auto rec = recogniserOf(recogniser);
    if (!rec) return ASR_ERR_HANDLE;
    std::lock_guard lk(rec->mu);
    if (!rec->acquiring) return ASR_ERR_STATE;
    rec->acquiring = false;
    stopListening(*rec);
    return 0;
}

ASR_EXPORT int32_t asrRecAcqWaveBuffer(int32_t recogniser, const uint8_t* data, int32_t length) {
    auto rec = recogniserOf(recogniser);
    if (!rec) return ASR_ERR_HANDLE;
    if (!data || length < 0) return ASR_ERR_ARGUMENT;
    std::lock_guard lk(rec->mu);
    if (!rec->acquiring) return ASR_ERR_STATE;
    if (rec->state != ASR_STATE_LISTENING || length == 0) return 0;
    std::vector<float> in(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i)
        in[static_cast<size_t>(i)] =
            (rec->formatTag == ASR_FORMAT_ALAW ? tavrix::g711::AlawToLinear(data[i]) : ulawToLinear(data[i])) / 32768.0f;
    std::vector<float> out(static_cast<size_t>(length) * 2 + 64);
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = length;
    d.data_out = out.data();
    d.output_frames = static_cast<long>(out.size());
    d.src_ratio = static_cast<double>(kModelRate) / 8000.0;
    if (src_process(rec->resampler, &d) != 0) return ASR_ERR_ARGUMENT;
    std::vector<int16_t> pcm(static_cast<size_t>(d.output_frames_gen));
    src_float_to_short_array(out.data(), pcm.data(), static_cast<int>(pcm.size()));
    rec->queue.push_back(std::move(pcm));
    rec->cv.notify_all();
    return 0;
}

ASR_EXPORT int32_t asrRecStart(int32_t recogniser, int32_t, int32_t) {
    auto rec = recogniserOf(recogniser);
    if (!rec) return ASR_ERR_HANDLE;
    std::lock_guard lk(rec->mu);
    if (!rec->acquiring || rec->words.empty()) return ASR_ERR_STATE;
    stopListening(*rec);
    rec->listening = rec->words.begin()->second;
    freshListening(*rec);
    rec->utterance.clear();
    rec->inUtterance = true;
    rec->resultPending = false;
    rec->state = ASR_STATE_LISTENING;
    return 0;
}

ASR_EXPORT int32_t asrRecGetState(int32_t recogniser, int32_t* state) {
    auto rec = recogniserOf(recogniser);
    if (!rec) return ASR_ERR_HANDLE;
    if (!state) return ASR_ERR_ARGUMENT;
    std::lock_guard lk(rec->mu);
    *state = rec->state;
    return 0;
}

ASR_EXPORT int32_t asrRecBreak(int32_t recogniser) {
    auto rec = recogniserOf(recogniser);
    if (!rec) return ASR_ERR_HANDLE;
    std::lock_guard lk(rec->mu);
    stopListening(*rec);
    return 0;
}

ASR_EXPORT int32_t asrNotifyQuery(int32_t recogniser, int32_t item, const uint8_t* selector, int32_t selectorSize,
                                  uint8_t* buffer, int32_t* size) {
    auto rec = recogniserOf(recogniser);
    if (!rec) return ASR_ERR_HANDLE;
    if (item != ASR_QUERY_RESULT || !selector || selectorSize != 8 || !size) return ASR_ERR_ARGUMENT;
    std::lock_guard lk(rec->mu);
    if (!rec->resultPending) return ASR_ERR_STATE;
    const int32_t needed = ASR_RESULT_WORD_AT + static_cast<int32_t>(rec->result.word.size()) + 1;
    if (!buffer) {
        *size = needed;
        return 0;
    }
    if (*size < needed) return ASR_ERR_ARGUMENT;
    std::memset(buffer, 0, static_cast<size_t>(*size));
    std::memcpy(buffer + ASR_RESULT_SCORE_AT, &rec->result.score, 2);
    std::memcpy(buffer + ASR_RESULT_WORD_AT, rec->result.word.c_str(), rec->result.word.size() + 1);
    return 0;
}

ASR_EXPORT int32_t asrNotifyRelease(int32_t recogniser) {
    auto rec = recogniserOf(recogniser);
    if (!rec) return ASR_ERR_HANDLE;
    std::lock_guard lk(rec->mu);
    rec->resultPending = false;
    return 0;
}

// Test hook: 1 holds every scoring that begins from now on at its start, 0 lets them go on,
// 2 waits until count scorings are held, 3 until none runs, 4 until recogniser count has heard
// all audio handed to it (its word, if any, delivered), 5 holds every scoring of a long utterance
// once it has its decoder (0 lets them go too), 6 waits until count scorings run (begun, with or
// without a decoder, not ended); up to timeoutMs each. Builds without
// TAVRIX_TEST_HOOKS answer ASR_ERR_STATE.
ASR_EXPORT int32_t asrTestScoring(int32_t op, int32_t count, int32_t timeoutMs) {
#ifdef TAVRIX_TEST_HOOKS
    const auto until = std::chrono::milliseconds(timeoutMs);
    if (op == 4) {
        auto rec = recogniserOf(count);
        if (!rec) return ASR_ERR_HANDLE;
        std::unique_lock lk(rec->mu);
        return rec->cv.wait_for(lk, until, [&] { return rec->queue.empty() && !rec->scoring && !rec->delivering; })
                   ? 0
                   : ASR_ERR_STATE;
    }
    ScoringHold& h = scoringHold();
    std::unique_lock lk(h.mu);
    switch (op) {
    case 0: h.hold = h.holdLong = false; h.cv.notify_all(); return 0;
    case 1: h.hold = true; return 0;
    case 2: return h.cv.wait_for(lk, until, [&] { return h.held >= count; }) ? 0 : ASR_ERR_STATE;
    case 3: return h.cv.wait_for(lk, until, [&] { return h.running == 0; }) ? 0 : ASR_ERR_STATE;
    case 5: h.holdLong = true; return 0;
    case 6: return h.cv.wait_for(lk, until, [&] { return h.running >= count; }) ? 0 : ASR_ERR_STATE;
    default: return ASR_ERR_ARGUMENT;
    }
#else
    (void)op;
    (void)count;
    (void)timeoutMs;
    return ASR_ERR_STATE;
#endif
}
