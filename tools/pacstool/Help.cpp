/*
 * Prints pacstool's help, either because the arguments ask for it or because a verb's arguments do
 * not fit. Two constant texts feed both paths: a summary of the whole command line, and a table
 * that leads from a verb's name to its own longer text. Both paths rely on the shared helpers of
 * tools/batch, which receive the list of options that carry a value, and both look the verb up
 * through the same function, where a miss is a null pointer that each path handles in its own way.
 * The texts are plain literals and nothing here derives them from the verbs' code, so they are
 * kept in step by hand.
 */
#include "tools/pacstool/Help.h"

#include "tools/batch/VerbUsage.h"

#include <cstdio>
#include <map>

namespace tavren::pacstool {

namespace {

// One literal made of many: the compiler joins neighbouring strings and adds nothing between them,
// so each piece has to carry its own \n, or two commands run together on one line. The seven
// leading blanks match the width of "usage: ", which keeps the commands in one column. Square
// brackets mark what may be left out, a bar separates alternatives and three dots mean more of the
// same. So "--user CODE sig" demands a user, while "[--user CODE] status" can go without one. An
// option that changes here usually has to change in the verb's entry in VerbHelp too, because the
// synopsis stands in both.
constexpr const char* kUsage =
    "usage: pacstool [--config DIR] [--role R] [--user CODE] run FILE   (password on standard input)\n"
    "       pacstool [--config DIR] [--role R] [--user CODE] state\n"
    "       pacstool [--config DIR] settings | node-setting KEY DEFAULT | split-name TEXT\n"
    "       pacstool [--config DIR] angle X1 Y1 X2 Y2 X3 Y3 X4 Y4 | --user CODE passwd admin|supervisor|admission\n"
    "       pacstool [--config DIR] exam UID [--dicom] | [--user CODE] key-images SERIESUID [TEXT]\n"
    "       pacstool [--config DIR] [--user CODE] status UID [POSITION VALUE]   (password on standard input)\n"
    "       pacstool [--config DIR] [--user CODE] history UID MODALITY   (password on standard input)\n"
    "       pacstool [--config DIR] status-name CODE | crypt E|D TEXT\n"
    "       pacstool [--config DIR] [--user CODE] print-result UID [--modality M] [--copies N] [--preview] --pdf FILE ...\n"
    "       pacstool [--config DIR] get-study UID [--overwrite] | cache-study UID\n"
    "       pacstool [--config DIR] show-series UID SERIESUID [--thumbs] [--grid RxC] [--first N] --grab PNG\n"
    "       pacstool [--config DIR] [--user CODE] search [--last T] ... [--grab FILE] [--check-requests]\n"
    "       pacstool [--config DIR] prefetch [--cache] [--reget] | prefetch-images [--cache-now]\n"
    "       pacstool [--config DIR] his-search [--last T] [--first T] [--hosp T] [--acc T] [--all-dates] [--date D [--range-to D]] [--sort T]\n"
    "       pacstool [--config DIR] pick doctor|radiologist [--search T] [--all-doctors 0|1]\n"
    "       pacstool [--config DIR] [--user CODE] pick exam --modality M [--pacs 0|1] [--add ID,NAME[,TEXT]]\n"
    "       pacstool [--config DIR] [--user CODE] pick area --modality M [--search T] [--add NAME] [--delete ID]\n"
    "       pacstool [--config DIR] --user CODE sig doctor|logo ID FILE\n"
    "       pacstool [--config DIR] templates list [--modality M] [--area T] [--rad ID] [--sex F|M] | export --modality M [--rad ID]\n"
    "       pacstool [--config DIR] --user CODE templates add --modality M --area NAME --text T [--rad ID] [--sex F|M] | edit ID --text T ...\n"
    "       pacstool [--config DIR] [--user CODE] result-entry --study UID [--modality M] [--image FILE] [--grab out.png] ...\n"
    "       pacstool render|measure|export|refline ...   (no login)\n"
    "       pacstool rtf text FILE | rtf roundtrip FILE | rtf table COLS ROWS [options]   (no login)\n"
    "       pacstool image-info FILE | sr-text FILE   (no login)\n"
    "       pacstool volume (--synthetic phantom|cube[:N] | --series UID --dir DIR) --mpr|--mip|--vr\n"
    "                [--rotate AX,AY,AZ] [--preset N] [--decimate 2] [--quality full|reduced] --size WxH --out PNG\n"
    "       pacstool colour-table --bands|--threshold L,H|--preset N|--bone|--start   (both no login)\n"
    "       pacstool [--config DIR] kiosk --once [--enter REF] [--grab PNG]\n"
    "       pacstool [--config DIR] waittime [--from MM/DD/YYYY] [--to MM/DD/YYYY] [--modalities CR,CT,...] [options]\n"
    "       pacstool [--config DIR] worklist-serve [--port N] [--date MM/DD/YYYY] | --user CODE register --accession A --patient ID\n"
    "       pacstool mwl-query --node H --port N --aet AE [--name N] [--id ID] [--date D] [--modality M]   (no login)\n"
    "       pacstool [--config DIR] --user CODE mail --study UID [--modality M] [--to LIST] [--attach FILE...] [--compose-only]\n"
    "       pacstool [--config DIR] --user CODE sms --study UID --names LIST --numbers LIST\n"
    "       pacstool [--config DIR] events [--top N]\n"
    "       pacstool [--config DIR] [--user CODE] dbupdate [--group NAME] | inst-settings [--get NAME | --set NAME=VALUE]\n"
    "       pacstool [--config DIR] --user CODE dbutil ACTION [--BOX VALUE ...] [--answer yes|no]\n"
    "       pacstool [--config DIR] [--user CODE] template-transfer export|import tblExamCode|tblExam\n"
    "       pacstool [--config DIR] studies-report --pdf OUT [--start D] [--end D] [--details] [--with-result|--without-result]\n"
    "       pacstool [--config DIR] --user CODE his-fixture [--demo [--custom homis|caldmoor]] | his-read --request R --patient P --modality M [--check]\n"
    "       pacstool [--config DIR] his-requests --modality M [--request R] [--hospnum H] [--last L] [--first F] [--date D]\n"
    "       pacstool [--config DIR] [--user CODE] his-link --study UID (--accession R | --modality M | --show [--grab PNG])\n"
    "       pacstool [--config DIR] print [--pdf OUT] [--grid CxR] [--paper letter|a3|12x18|WxH] [options] FILES...\n"
    "       pacstool [--config DIR] export-local --patient FOLDER --to DIR [--own-folder] [--anonymize] [--viewers LIST] [--no-result]\n"
    "       pacstool [--config DIR] [--user CODE] studio --tab usb|email|cd|transmit --patient FOLDER [--to DIR|NODE:PORT[:AE]] [--anonymize] [--answer yes|no]\n"
    "       pacstool [--config DIR] --user CODE import --dir DIR [--answer yes|no]\n"
    "       pacstool [--config DIR] export-study --study UID [--staging DIR] [--multi] [--anonymize] [--viewers LIST] ...\n"
    "       pacstool [--config DIR] burn [--folder DIR] [--drive ADDRESS]\n"
    "       pacstool [--config DIR] burn-window --window new|old --folder DIR [--drive ADDRESS]... [--abort-after SECONDS]\n"
    "       pacstool [--config DIR] film --route print|filmbox --node HOST --port N --aet AE [options] FILES...\n"
    "       pacstool [--config DIR] [--user CODE] keywords [--save MALE FEMALE] [--check] | presets [--add M,D,ORDER,LEVEL,WIDTH | --defaults | --del ID] | update\n"
    "       pacstool [--config DIR] [--user CODE] ini show|save-defaults|get KEY | transfer-syntax [--choose LABEL]\n"
    "       pacstool [--config DIR] --user CODE his-save --request R --patient P --modality M --text TEXT [--verify CODE] [--details-only] [--type 1|2|3]\n"
    "A verb that changes stored data does it for the user of --user (the password the first line of standard input);\n"
    "one of the Settings window's administrator tabs also reads its administrator password from the next line.\n"
    "Each verb says what it takes: pacstool VERB --help.\n";

// Table from a verb's exact name to the text shown for that verb alone. Each text opens with the
// command as typed, at the left margin, and the explanation below it is indented by two blanks,
// with wrapped option lines set deeper. Each also ends with its own newline, which WrongArguments
// relies on because it adds none after the text. A verb without an entry still works as far as
// this table is concerned, but wrong arguments to it bring up the whole summary instead of a few
// lines. Quotes inside a text are escaped, and "mail" doubles its backslashes so that the reader
// sees \r\n as characters, not as line breaks.
const std::map<std::string, const char*>& VerbHelp() {
  // Being a static inside the function, the map is built once, on the first call, and the language
  // makes that first call safe against a second thread arriving at the same time. It also means
  // the table does not depend on the order in which global objects are set up. The values are bare
  // pointers to string literals, so nothing is copied or freed and each pointer stays good until
  // the program ends. The order of the entries has no effect, since a map sorts by key. A key
  // entered twice still compiles, but just one of the two texts is kept, so look for an existing
  // entry before adding one.
  static const std::map<std::string, const char*> help = {
      {"run", "pacstool [--config DIR] [--role R] [--user CODE] run FILE\n"
              "  Logs in as the workstation shell does (the password of --user on standard input), starts the\n"
              "  client in role R (default Radiologist) and runs FILE, one step per line: call, invoke, click,\n"
              "  set, key, mouse, answer, grab, dump, quit.\n"},
      {"state", "pacstool [--config DIR] [--role R] [--user CODE] state\n"
                "  Logs in, starts the client and prints its modes, user and windows as JSON.\n"},
      {"settings", "pacstool [--config DIR] settings\n  The settings record after a reload, then CacheFolderUsed.\n"},
      {"node-setting", "pacstool [--config DIR] node-setting KEY DEFAULT\n"
                       "  A DICOM node setting (the settings store, then tavrenpacs.ini, then DEFAULT).\n"},
      {"split-name", "pacstool split-name TEXT\n  A patient name cut into Title, First, Middle and Last.\n"},
      {"angle", "pacstool angle X1 Y1 X2 Y2 X3 Y3 X4 Y4\n  The angle between two lines.\n"},
      {"passwd", "pacstool [--config DIR] --user CODE passwd admin|supervisor|admission\n"
                 "  Sets the Settings window's administrator password, the supervisor password or the admission\n"
                 "  override. Standard input: the user's password, the present administrator password, then the\n"
                 "  new password, a line each.\n"},
      {"exam", "pacstool [--config DIR] exam UID [--dicom]\n"
               "  An exam's members, series, tree nodes and folders as JSON; the series from the database, or\n"
               "  with --dicom by C-FIND to the archive node.\n"},
      {"key-images", "pacstool [--config DIR] [--user CODE] key-images SERIESUID [TEXT]\n"
                     "  A series' key-image text, stored first when TEXT is given (for the user of --user, password on\n"
                     "  standard input).\n"},
      {"status", "pacstool [--config DIR] [--user CODE] status UID [POSITION VALUE]\n"
                 "  The study's five-character result status; with POSITION (1 to 5, or 99 for the whole code)\n"
                 "  and VALUE it is changed first, for the user of --user (the password on standard input) when\n"
                 "  that user is a doctor. Without --user, or for a user who is no doctor, nothing changes: the\n"
                 "  reason on standard error and status 1.\n"},
      {"status-name", "pacstool status-name CODE\n  The code's display name and its colour (#rrggbb).\n"},
      {"history", "pacstool [--config DIR] [--user CODE] history UID MODALITY\n"
                  "  Copies the result row into the history table, for the user of --user (the password on standard\n"
                  "  input) when that user is a doctor; otherwise nothing is copied: the reason and status 1.\n"},
      {"crypt", "pacstool crypt E|D TEXT\n  The scrambled (E) or unscrambled (D) text with the client's key.\n"},
      {"print-result",
       "pacstool [--config DIR] [--user CODE] print-result UID [--modality M] [--copies N] [--preview] --pdf FILE\n"
       "    [--hmo T] [--admission T] [--radson T] [--details1 T] [--details2 T] [--get-code T] [--signature 0|1]\n"
       "  Prints the study's result into FILE (the printer is a PDF writer) and reports the copies; with\n"
       "  --preview the preview opens and is closed at once. The image-get code is the one result entry\n"
       "  prints unless --get-code gives another. --user logs that user in (password on standard input),\n"
       "  who then stands as \"Printed by\". A study the archive does not hold prints nothing: status 1;\n"
       "  nor does one whose status says a result was written while its exam has no text of its own.\n"
       "  --modality M prints the result of the study's exam of that modality (a study of a CT and an MR\n"
       "  series holds two); without it, the exam of its first series. A study without series of M: status 1.\n"},
      {"get-study", "pacstool [--config DIR] get-study UID [--overwrite]\n"
                    "  The study into the get folder (and its result.txt); the exam's log on standard error.\n"},
      {"cache-study", "pacstool [--config DIR] cache-study UID\n  The study into the cache.\n"},
      {"show-series", "pacstool [--config DIR] show-series UID SERIESUID [--thumbs] [--grid RxC] [--first N] --grab PNG\n"
                      "  A series (or one thumbnail per series with --thumbs) in an offscreen viewer, saved as PNG.\n"},
      {"search",
       "pacstool [--config DIR] [--user CODE] search [--last T] [--first T] [--middle T] [--hosp T] [--acc T]\n"
       "    [--study-no T] [--desc T] [--mod CR,CT] [--from DATE] [--to DATE] [--no-date] [--pending]\n"
       "    [--sort-by-date] [--sort \"<Last Name\"] [--past HOSPNUM] [--answer yes,no,...] [--grab out.png]\n"
       "    [--role R] [--size WxH] [--burn] [--mark ROWS] [--open ROW [--new-window]] [--open-multiple] [--get-selected]\n"
       "    [--cache] [--get-all] [--status ROW Pending|Read|Reported] [--to-text] [--add-all] [--check-requests]\n"
       "  Runs the search window offscreen and prints the grid rows, header first, tab-separated. Dates\n"
       "  are yyyy-mm-dd (a date that is not one is refused); --from alone is that day. An empty list says\n"
       "  \"No studies found\" and the dates searched on standard error; a list that could not be read\n"
       "  says \"Cannot search\" and why there, and the status is 1. Message boxes are\n"
       "  printed and answered from --answer. Row options act on the listed rows, numbered from 1; the\n"
       "  viewer and study fetch are recording stand-ins that print each call; --burn and --add-all\n"
       "  write through the real Export Manager into its staging folder. --status\n"
       "  is a doctor's: the user of --user must be linked to a doctor; without --user, or for a user who\n"
       "  is no doctor, nothing changes and the status is 1. --check-requests runs \"Check Request #\"\n"
       "  over the listed rows with the HIS link and prints \"Request N\" with each row's colour (red, blue), then\n"
       "  \"Report\" and the report's rows.\n"},
      {"his-search",
       "pacstool [--config DIR] his-search [--last T] [--first T] [--hosp T] [--acc T] [--all-dates]\n"
       "    [--date D [--range-to D]] [--sort \"<Exam Date Time\"]\n"
       "  Prints the doctors' HIS patient search list, header first, 18 tab-separated columns. Names are\n"
       "  prefixes, the hospital number and accession exact; without --all-dates the list is of --date\n"
       "  (today by default) or up to --range-to. --sort takes a marker (\"<\", \">\") and a title of that grid.\n"},
      {"remote",
       "pacstool [--config DIR] remote list\n"
       "pacstool [--config DIR] remote ping N\n"
       "pacstool [--config DIR] [--user CODE] --site N search [filters as for search]\n"
       "  list prints the local slot (99) and the remote site slots 0-2, passwords as \"***\"; ping N pings\n"
       "  slot N's node until interrupted; --site N connects slot N first, as its Connect button does,\n"
       "  then lists (a site without a database lists by DICOM query).\n"},
      {"prefetch",
       "pacstool [--config DIR] prefetch [--cache] [--reget]\n"
       "pacstool [--config DIR] prefetch-images [--cache-now]\n"
       "  Runs one check of the prefetch window (pending studies) or the image prefetch window (pending\n"
       "  images) offscreen over the enabled remote sites and prints the sites grid (\"Site N\"), the\n"
       "  pending list (\"Pending\") or image grid (\"Image\", the last site's) and the window's log\n"
       "  (\"Log\"). --cache caches and marks in Cache Mode, each study once, --reget with the overwrite\n"
       "  flag; --cache-now retrieves every pending image and prints \"<Instance UID> completed=N\n"
       "  failed=N\" for each.\n"},
      {"pick", "pacstool [--config DIR] pick doctor|radiologist [--search TEXT] [--all-doctors 0|1]\n"
               "pacstool [--config DIR] [--user CODE] pick exam --modality M [--pacs 0|1] [--add ID,NAME[,TEXT]]\n"
               "pacstool [--config DIR] [--user CODE] pick area --modality M [--search TEXT] [--add NAME] [--delete ID]\n"
               "  Prints the picker's grid rows, header first, tab-separated, then its messages. --add and\n"
               "  --delete are for the user of --user (password on standard input).\n"},
      {"templates",
       "pacstool [--config DIR] templates list [--modality M] [--area TEXT] [--rad ID] [--sex F|M]\n"
       "pacstool [--config DIR] --user CODE templates add --modality M --area NAME --text TEXT [--rad ID] [--sex F|M]\n"
       "pacstool [--config DIR] --user CODE templates edit ID --text TEXT [--modality M] [--rad ID] [--sex F|M]\n"
       "pacstool [--config DIR] templates export --modality M [--rad ID]\n"
       "  Drives the template catalogue and its add and edit windows offscreen. list prints the grid\n"
       "  rows, header first, tab-separated; add saves an area it does not find through \"Add Area\";\n"
       "  export prints the file's path last and fails, with the reason, when nothing matched or the\n"
       "  file could not be written. Then the messages shown. add and edit are for the user of --user\n"
       "  (password on standard input).\n"},
      {"sig", "pacstool [--config DIR] --user CODE sig doctor|logo ID FILE\n"
              "  Stores FILE as the doctor's signature or the hospital logo under ID. Standard input: the user's\n"
              "  password, then the Settings window's administrator password.\n"},
      {"result-entry",
       "pacstool [--config DIR] [--user CODE] result-entry --study UID [--modality M] [--image FILE] [--grab out.png]\n"
       "    [--type TEXT] [--tick CAPTION] [--click CAPTION] [--answer yes,no,...]\n"
       "    [--normal 0|1] [--save-normal] [--quick-templates] [--insert-table] [--dictate PHRASE]\n"
       "    [--voice-note IN.wav] [--second-opinion TEXT] [--reprint] [--pdf out.pdf]\n"
       "  Opens result entry offscreen on the study and runs the actions in order; prints the messages,\n"
       "  the study's ResultStatus, Mail=UID when a save opened the e-mail window on that study, and the\n"
       "  window's named boxes. --user logs that user in (password on standard input), so a doctor's\n"
       "  buttons show. --dictate hands the phrase to the window through the test recogniser (dictation\n"
       "  must be started); --voice-note records IN.wav as the study's voice note and prints VoiceNote=path\n"
       "  (status 1 with the reason when it was not saved). Saves, the second opinion, the re-print, the\n"
       "  voice note and --save-normal are for a logged-in user only. Without --pdf a print is previewed\n"
       "  and the preview closed: nothing went out, so nothing is marked printed. A save or second\n"
       "  opinion that stops short of storing the result says \"the result was not saved: \" and why:\n"
       "  status 1; a print that put no page out says \"the result was not printed: \" and why: status 1.\n"
       "  The --answer words answer the window's questions in the order asked, wherever they stand.\n"
       "  The window is handed the exam of the viewer's selected pane, as its button does; --modality M\n"
       "  opens the study as the study list's row of its exam of that modality does (a study without series\n"
       "  of M: status 1). --pdf, wherever it stands, sends every print into the file.\n"},
      {"render", "pacstool render FILE [--size WxH] --out PNG [--frame N] [--window CENTRE,WIDTH] [--rotate DEG]\n"
                 "    [--flip F] [--zoom Z] [--stretch] [--sharpen L,S] [--overlays] [--label KIND:X,Y,W,H[:TEXT]]...\n"
                 "  Renders one image without a login. --window takes the centre, then the width, as every tool\n"
                 "  of the suite does, in whole numbers (a fraction is refused, status 2); the old order (width,\n"
                 "  then level) is --wl WIDTH,LEVEL for this release.\n"
                 "  --rotate DEG turns the picture by 0, 90, 180 or 270 degrees clockwise (nothing else is taken).\n"},
      {"measure", "pacstool measure FILE KIND:X,Y,X,Y[,X,Y...]\n"
                  "  Measures one label of kind KIND through the points given (image pixels) without a login:\n"
                  "  prints its length, area, mean and units, a line each. KIND is a number: 0 text, 1 ellipse,\n"
                  "  2 rectangle, 3 line, 4 polyline, 5 polygon, 7 marker, 10 arrow, 11 bar, 12 reference line.\n"},
      {"refline", "pacstool refline SOURCE TARGET\n"
                  "  Where the plane of image SOURCE cuts image TARGET, without a login: the line's two ends in\n"
                  "  TARGET's pixels, or \"none\".\n"},
      {"export", "pacstool export FILE OUT.dcm|.bmp|.jpg|.avi [--ts UID] [--quality Q]\n"
                 "  Writes one image without a login: a DICOM copy (in transfer syntax UID), a picture of the\n"
                 "  image as shown, or a movie of its frames. A frame that cannot be decoded whole writes\n"
                 "  nothing: the file named, the reason and status 1.\n"},
      {"volume",
       "pacstool volume (--synthetic phantom|cube[:N] | --series UID --dir DIR) --mpr|--mip|--vr\n"
       "    [--rotate AX,AY,AZ] [--preset N] [--decimate 2] [--quality full|reduced] --size WxH --out PNG\n"
       "  Renders one view of a volume offscreen without a login: a synthetic phantom or cube, or the\n"
       "  files of DIR with that Series Instance UID; a reformatted plane, a projection or a rendering.\n"},
      {"image-info", "pacstool image-info FILE\n"
                     "  Prints an image's data elements as the image information window lists them, without a login.\n"},
      {"sr-text", "pacstool sr-text FILE\n"
                  "  Prints a structured report's text as the Structured Report window shows it, without a login.\n"},
      {"colour-table", "pacstool colour-table --bands | --threshold L,H | --preset N | --bone | --start\n"
                       "  Prints the non-zero ranges of a 3D colour table, without a login.\n"},
      {"his-fixture", "pacstool [--config DIR] --user CODE his-fixture [--demo [--custom homis|caldmoor]]\n"
                      "  Makes the HIS fixture databases; --demo adds demo revenues, patients and requests;\n"
                      "  --custom also that system's order of request 1001 and a CUSTOMDB.txt for it. Standard\n"
                      "  input: the user's password, then the Settings window's administrator password. A database\n"
                      "  that holds data of its own (studies, HIS patients, requests, doctors) is refused.\n"},
      {"his-save", "pacstool [--config DIR] --user CODE his-save --request R --patient P --modality M --text TEXT\n"
                   "    [--verify CODE] [--details-only] [--type 1|2|3]\n"
                   "  Logs the doctor of --user in (the password on standard input), reads the HIS request as result\n"
                   "  entry does, saves TEXT with the same link object and prints CustomDBType=, RequestWarnings=\n"
                   "  and each message (exit 1 after a message). --verify verifies it in the name of that same\n"
                   "  user. Without --user, or for a user who is no doctor, nothing is saved: the reason and exit 1.\n"},
      {"his-read", "pacstool [--config DIR] his-read --request R --patient P --modality M [--check]\n"
                   "  Reads the HIS request as result entry does (the settings' Custom DB Type) and prints what\n"
                   "  the reader fills, Name=value a line, then Details:; --check prints the request check's.\n"},
      {"his-requests", "pacstool [--config DIR] his-requests --modality M [--request R] [--hospnum H] [--last L] [--first F]\n"
                       "    [--date D]\n"
                       "  The HIS link window's request search with these criteria: one tab-separated row per list\n"
                       "  row; the window's status label and each message on standard error. A search by --request,\n"
                       "  as in the window, fills no rows: the label alone says \"Request Found\" or \"Request NOT found\n"
                       "  for R\" (the other criteria are not used then).\n"},
      {"his-link", "pacstool [--config DIR] [--user CODE] his-link --study UID (--accession R | --modality M | --show [--grab PNG])\n"
                   "  The HIS link window on the study: \"&Update Study\" with R or \"Update &Modality\" with M, each\n"
                   "  message a line, then the exam's AccessionNum= and Modality=; --show opens the window as its\n"
                   "  openers do and prints its dump (--grab: the window as a picture).\n"},
      {"kiosk", "pacstool [--config DIR] kiosk --once [--enter REF] [--grab PNG]\n"
                "  One refresh of the results kiosk, then its ready list, a number a line; with --enter,\n"
                "  \"Report: UID MODALITY\" for each report Enter with REF would open; with --grab, the window\n"
                "  as a picture. Messages and log lines go to standard error.\n"},
      {"waittime", "pacstool [--config DIR] waittime [--from MM/DD/YYYY] [--to MM/DD/YYYY] [--modalities CR,CT,...]\n"
                   "    [--pending] [--over2h] [--no-exclude] [--html] [--text] [--grab PNG]\n"
                   "  One refresh of the waiting-time window (today's studies unless --from/--to say otherwise),\n"
                   "  then its lines, tab-separated, and \"Average of Total: \"; --html writes the HTML output and\n"
                   "  prints its path, --text writes the grids into the log (standard error), --grab the window.\n"
                   "  Each request is checked against the HIS as after a login (the institution's Custom DB Type).\n"},
      {"worklist-serve", "pacstool [--config DIR] worklist-serve [--port N] [--date MM/DD/YYYY]\n"
                         "  Answers worklist queries from the registrations of the date (today by default) as the open\n"
                         "  \"Patient Worklist\" window does, until SIGTERM or SIGINT; prints \"port N, listening\".\n"},
      {"mwl-query", "pacstool mwl-query --node H --port N --aet AE [--name N] [--id ID] [--date D] [--modality M]\n"
                    "  One query of the \"Worklist Query\" window (calling AE TAVREN); prints its listing.\n"},
      {"register", "pacstool [--config DIR] --user CODE register --accession A --patient ID\n"
                   "  Registers the accession number for the patient as \"Register &New\" does; prints the row.\n"},
      {"dbupdate", "pacstool [--config DIR] --user CODE dbupdate [--group NAME]\n"
                   "  \"UpdateDB\" of the Database Updates window (or the group of one of its buttons) on the\n"
                   "  client's connection: one line per column or table (\"Added ...\", \"Widened ...\",\n"
                   "  \"Present ...\") and \"Nothing to update.\" when nothing changed; status 1 after a failure.\n"},
      {"template-transfer", "pacstool [--config DIR] [--user CODE] template-transfer export|import tblExamCode|tblExam\n"
                            "  The frame's Export or Import button of \"Import/Export Templates\": the file\n"
                            "  pacs.dbo.TABLE in TEMP of the data folder; each \"Found\"/\"Adding\" line and message.\n"},
      {"studies-report", "pacstool [--config DIR] studies-report --pdf OUT [--start D] [--end D] [--details]\n"
                         "                [--with-result|--without-result]\n"
                         "  Prints the options text of \"Reports\", then the studies report into OUT (dates\n"
                         "  mm/dd/yyyy; empty ends are open; every study without a result choice).\n"},
      {"dbutil", "pacstool [--config DIR] --user CODE dbutil ACTION [--BOX VALUE ...] [--answer yes|no]\n"
                 "  One button of \"Database Utilities\" (delete-patient, update-id, update-name, new-patient,\n"
                 "  delete-study, update-study, rename-blank-study, new-study, new-series, update-image) with its\n"
                 "  boxes filled (--old/--new for update-id, --uid for the study commands, or a box's own name\n"
                 "  without \"txt\": --PatIDOld, --NewStudyDate, ...); each message it shows, a line; --answer\n"
                 "  answers \"Are you sure?\". Exits 0 only when the button said \"DONE.\". An edit whose rows no\n"
                 "  query could reach is refused with its reason; edits of a patient's, study's or series'\n"
                 "  identity rewrite the archive's image files too, and are refused when one cannot be.\n"},
      {"inst-settings", "pacstool [--config DIR] [--user CODE] inst-settings [--get NAME | --set NAME=VALUE]\n"
                        "  The institution settings of the DICOM Settings table: all nine as NAME=VALUE lines, the\n"
                        "  value of one, or one written (\"Saved.\").\n"},
      {"mail", "pacstool [--config DIR] --user CODE mail --study UID [--modality M] [--to LIST] [--attach FILE...]\n"
               "                [--compose-only]\n"
               "  Logs the user in (the password on standard input), opens the e-mail window on the study as an opener does, replaces the To box with LIST, adds\n"
               "  the attachments and prints the composed boxes as NAME=VALUE (line breaks as \\r\\n); then\n"
               "  \"&Send\" unless --compose-only, and the message it shows. Status 1 when the mail did not go.\n"
               "  --modality M opens it on the study's exam of that modality (its result), as for print-result.\n"},
      {"sms", "pacstool [--config DIR] --user CODE sms --study UID --names LIST --numbers LIST\n"
              "  Opens the e-mail window on the study, puts the \";\"-separated names and numbers into the SMS\n"
              "  boxes and presses \"Send SMS\" (rows of TavSMS's SMSLog); prints the message shown.\n"},
      {"events", "pacstool [--config DIR] events [--top N]\n"
                 "  The archive's newest events as the Events window lists them (N rows, 100 by default), one\n"
                 "  tab-separated line per row: EventID, DateTime, Severity, PatientID, Description, highest\n"
                 "  EventID first. A list that cannot be read is a log line on standard error and status 1.\n"},
      {"print", "pacstool [--config DIR] print [--pdf OUT] [--grid CxR] [--paper letter|a3|12x18|WxH] [--dpi N]\n"
                "                [--landscape] [--header] [--inlet] [--photo] [--max-pages N] [--modality M] FILES...\n"
                "  The print layout window's first fill of FILES and \"&Print \" on the default printer, or into\n"
                "  OUT as PDF; then \"pages=N\". No printer gives the reason and status 1.\n"},
      {"keywords", "pacstool [--config DIR] [--user CODE] keywords [--save MALE FEMALE] [--check]\n"
                   "  The site's gender keyword lists (Male=, Female=) as loaded, after saving the two lists when\n"
                   "  --save gives them; --check then prints the failing results of the past six months. A save\n"
                   "  that stores nothing says why on standard error and gives status 1.\n"},
      {"presets", "pacstool [--config DIR] [--user CODE] presets [--add MODALITY,DESCRIPTION,ORDER,LEVEL,WIDTH | --defaults | --del ID]\n"
                  "  The window-level presets after the change, one tab-separated line per row: ID, Desc, Modality,\n"
                  "  Width, Level, SortOrder. A change refused is a log line on standard error and status 1.\n"},
      {"update", "pacstool [--config DIR] --user CODE update\n"
                 "  The client's program update of libTavrenPacs.so in the library folder (settings TAVRENPACS,\n"
                 "  section Update: Host, Port, User, Path); its outcome, status 1 when nothing was installed.\n"},
      {"export-local",
       "pacstool [--config DIR] export-local --patient FOLDER --to DIR [--own-folder] [--anonymize] [--viewers LIST]\n"
       "                [--no-result]\n"
       "  The Export Studio's export of the local images folder's patient FOLDER into DIR (with --own-folder\n"
       "  into DIR/FOLDER): its boxes as the window loads them, then \"Anonymize\" ticked, \"Include Result\"\n"
       "  cleared, and the viewer boxes set to the captions of LIST (TAVREN,MD,Zeltoe,EZ,KPACS; empty: none).\n"
       "  The client log goes to standard error; status 1 when the patient was not exported whole.\n"},
      {"studio",
       "pacstool [--config DIR] [--user CODE] studio --tab usb|email|cd|transmit --patient FOLDER [--to DIR|NODE:PORT[:AE]]\n"
       "                [--anonymize] [--answer yes|no]\n"
       "  The Export Studio's \"&Add ------>\" on that tab for the local images folder's patient FOLDER: --to is\n"
       "  the USB path, the e-mail \"Path:\" or the Transmit tab's node (transmit sends for the user of --user,\n"
       "  the password on standard input). For email also the packing of\n"
       "  \"e-Mail\" without the mail window (\"Archive: PATH\"); for cd the staging folder's list\n"
       "  (\"Folder: NAME\"). The cd tab (One Patient) asks before it empties a staging folder that holds a\n"
       "  study: the question goes to standard error with --answer (no by default: nothing is added then,\n"
       "  status 1). Every message shown is a \"Message: \" line and status 1; so is a patient not exported whole.\n"},
      {"import",
       "pacstool [--config DIR] --user CODE import --dir DIR [--answer yes|no]\n"
       "  \"Import Images\" of DIR to the Settings window's storage node; prints the log. It needs the\n"
       "  log-in of --user and the Settings window's administrator password: standard input gives the\n"
       "  user's password, then the administrator password. Every\n"
       "  \". Resume?\" question goes to standard error with the answer given (yes by default). A storage\n"
       "  port or node that is not set is refused before any file, with the setting's name and status 1.\n"
       "  DIR's DICOMDIR, or else each of its subfolders' (a multi-patient disc), names files too. The log\n"
       "  ends with how many files were sent, how many of them the archive held already, each one that\n"
       "  was not (with why, those a \"no\" left untried too), each DICOMDIR that cannot be read, each\n"
       "  subfolder of a multi-patient disc that holds DICOM files but no DICOMDIR and each DICOMDIR record\n"
       "  whose file lies outside DIR; or says that DIR is not found or holds nothing to import; status 1\n"
       "  when a file was not sent, a DICOMDIR cannot be read, a folder or record was left out, nothing was\n"
       "  found or a \"no\" ended the import.\n"},
      {"ini", "pacstool [--config DIR] [--user CODE] ini show|save-defaults|get KEY\n"
              "  show: the INI settings window's load of tavrenpacs.ini, one \"KEY = VALUE\" line per key in\n"
              "  the order the window saves them; \"Check INI file.\" on standard error and status 1 when a key\n"
              "  could not be read. save-defaults: the window's save of the values it holds before any file is\n"
              "  read (its defaults); its message on standard error, status 1 when the file was not written.\n"
              "  get: one read of KEY (\"0\" when the file lacks it).\n"},
      {"transfer-syntax", "pacstool [--config DIR] [--user CODE] transfer-syntax [--choose LABEL]\n"
                          "  The stored transfer syntax (TransferSyntaxDesc=, TransferSyntax=) after storing the row of\n"
                          "  LABEL (\"2.4 JPEG 2000 (lossless)\", with or without its leading blank) as \"&Ok\" does,\n"
                          "  for the user of --user (the password on standard input).\n"
                          "  A label not in the list stores nothing and gives status 2.\n"},
      {"export-study",
       "pacstool [--config DIR] export-study --study UID [--staging DIR] [--multi] [--anonymize] [--viewers LIST]\n"
       "                [--name NAME] [--id ID] [--answer A,B...]\n"
       "  The Export Manager's CreateStudy of the archive study UID into its staging folder (or DIR), One\n"
       "  Patient or with --multi Multi-Patient under \"<ID> <NAME> burn <time>\"; its boxes as the window\n"
       "  loads them, then \"Anonymize\" ticked and the viewers of LIST. Answers go to its questions; every\n"
       "  message then prints as \"Message: ...\" and every folder of the list as \"Folder: ...\".\n"},
      {"burn", "pacstool [--config DIR] burn [--folder DIR] [--drive ADDRESS]\n"
               "  Burns DIR (the CD staging folder when not given) as an ISO 9660 image with Rock Ridge and\n"
               "  Joliet; ADDRESS is a drive (/dev/sr0) or \"stdio:FILE\"; without a writer the image stays\n"
               "  under the data folder. FILE is written as FILE.part and named FILE once whole; a disc or\n"
               "  folder without room for the image is refused first (\"not enough space\"), as is a folder that\n"
               "  holds no file (\"Nothing to burn\"). The outcome line; status 1 on a failure.\n"},
      {"burn-window",
       "pacstool [--config DIR] burn-window --window new|old --folder DIR [--drive ADDRESS]... [--abort-after SECONDS]\n"
       "  \"Burn CD\" (new: DIR loaded as its disc folder) or \"BURN CD\" (old: DIR as its source folder)\n"
       "  lists the drives of --drive (each a drive or \"stdio:FILE\", in their order, in place of the drive\n"
       "  scan), says \"Device: \" and the one it offers on standard error, and burns on it: \"Burn CD\" at 4x, \"BURN\n"
       "  CD\" at the drive's fastest with buffer-underrun protection where the drive has it; both track\n"
       "  at once, leave the disc open for another session, eject it, and wait for a disc while the\n"
       "  drive holds none (\"Still waiting for CD...\" now and then). --abort-after presses \"Abort\"\n"
       "  (answered Yes) after that many seconds. Messages shown go to standard error, then the log's\n"
       "  rows print; status 0 when the burn finished successfully. A folder that holds no file is not\n"
       "  burnt (\"Nothing to burn\").\n"},
      {"film", "pacstool [--config DIR] film --route print|filmbox --node HOST --port N --aet AE [--calling AE]\n"
               "                [--format F] [--size S] [--real-size] [--cr] FILES...\n"
               "  The print layout's image list filled from FILES, then \"Print to Film\" (print) or \"Print to\n"
               "  FilmBox\" (filmbox) on that film printer. The question and messages go to standard error;\n"
               "  a failed job gives status 1.\n"},
      {"rtf", "pacstool rtf text FILE\n"
              "  The plain text of an RTF file as the suite's RTF reader sees it.\n"
              "pacstool rtf roundtrip FILE\n"
              "  The file read and written again by the suite's RTF reader and writer.\n"
              "pacstool rtf table COLS ROWS [--width TWIPS] [--left TWIPS] [--centered] [--cell R,C,TEXT]...\n"
              "  An RTF table as result entry's table builder writes it (rows and columns from 1).\n"
              "A file that is not RTF is read as plain text, and the verb says so on standard error.\n"},
  };
  // The caller gets a reference to the one shared table, not a copy. That is sound because the
  // static outlives the call; a plain local map returned this way would already be gone. The const
  // in the return type keeps callers from adding or changing entries, so a lookup gives the same
  // answer throughout the run.
  return help;
}

}  // namespace

namespace {

// The options that stand before a verb, each with its value.
const std::vector<std::string> kOptionsWithValue = {"--config", "--user", "--role", "--site"};

// The help of a verb, or none for a word that is no verb.
const char* HelpOf(const std::string& verb) {
  // The & matters: plain auto would copy the whole map, with its string keys, on each lookup. The
  // first call made here is also the one that builds the table, so a run that looks up no verb
  // does not pay for it.
  const auto& help = VerbHelp();
  // The match is on the full name, letter by letter and with case: "exam" finds its text, while
  // "Exam" and "exams" reach end() and count as no verb. No prefix or near match is tried. The
  // code uses find because the map is const, and operator[] is not available on a const map; on a
  // changeable one it would add an empty entry for each unknown word. What is returned is the
  // pointer to the literal, not one into the map's node, so the caller may keep it without holding
  // on to the table.
  if (const auto it = help.find(verb); it != help.end()) return it->second;
  // Null, not an empty text, stands for "no such verb", which lets a caller tell the two apart.
  // Both users of this function depend on it: WrongArguments takes null as the sign to print the
  // summary, and the lookup in PrintHelpIfAsked turns it into an empty string. A new caller has to
  // test the pointer before it prints it or builds a string from it.
  return nullptr;
}

}  // namespace

// Supplies what is particular to pacstool and leaves the decision, the printing and the returned
// answer to the shared helper, whose result goes back unchanged. The parts are the arguments, the
// summary, the program's name, the options that take a value and a way to look up one verb's text.
// An option that stands before the verb and takes a value belongs in kOptionsWithValue: in "--site
// 1 search --help" the word 1 is the value of --site and search is the verb. WrongArguments reads
// the same list, so one addition there serves both functions.
bool PrintHelpIfAsked(const std::vector<std::string>& args) {
  // The tools:: prefix is needed. This function has the same name as the helper, and an
  // unqualified call would find this one first, which takes a single argument, so the line would
  // not compile. The inner braces build one parameter from two parts, the option list and the
  // lookup, so their order has to follow that parameter's type in VerbUsage.h. The arguments go in
  // as they were received, without anything being removed or rearranged here.
  return tools::PrintHelpIfAsked(args, kUsage, "pacstool", {kOptionsWithValue, [](const std::string& verb) {
                                   // HelpOf lives in an unnamed namespace and cannot be named from
                                   // another source file, so this lambda is how the shared helper
                                   // reaches pacstool's table. It captures nothing and holds no
                                   // state, which leaves it free of lifetime concerns: it can be
                                   // called at any point, and what it reads is either its
                                   // parameter or the static table. The text is looked up when the
                                   // helper calls it, not when the call above is set up.
                                   const char* help = HelpOf(verb);
                                   // The test for null has to come before the string is built,
                                   // since constructing a std::string from a null pointer is
                                   // undefined behaviour. An unknown word therefore becomes an
                                   // empty string, which is how "no text for this verb" is told
                                   // across this interface, because a std::string has no null
                                   // state. For the same reason an entry of VerbHelp should not
                                   // have an empty text: the helper could not tell it from a
                                   // missing one. For a known verb such as "state" the literal is
                                   // copied into the string that is returned.
                                   return std::string(help ? help : "");
                                 }});
}

// Answers arguments that a verb could not use: it finds the verb again from the full argument
// list, prints the most specific text there is and returns the exit status. For "get-study"
// without a UID, the error stream gets "pacstool: get-study: the arguments do not fit; it takes:"
// and then the two lines of that verb's entry. The message does not say which argument was at
// fault, so a caller that knows the reason has to print it itself. The function does not end the
// program; its value has to be handed on as the run's status.
int WrongArguments(const std::vector<std::string>& args) {
  // The list of options with values is needed to find the verb, because it does not have to be the
  // first word: in "--config DIR exam" both words before exam belong to an option. It is the same
  // list that PrintHelpIfAsked hands over, so the two functions agree on which word is the verb.
  // The result is kept in a local string because the message below prints it through c_str(), and
  // that pointer is good only while the string exists.
  const std::string verb = tools::VerbOf(args, kOptionsWithValue);
  // The pointer is declared inside the condition, so its null test and its use cannot drift apart.
  // The first branch runs with a text in hand, and the second covers each word that is not a key
  // of the table, a mistyped verb included. For "exam" with a missing UID the first branch prints
  // that verb's few lines; for "exan" the second prints the full summary.
  if (const char* help = HelpOf(verb)) {
    // The verb and its help are passed as values for %s, not as the format itself, so a percent
    // sign in either one is printed as it stands. Joining the help text into the format would
    // break that. No \n follows the last %s, since the entries of VerbHelp end with their own. The
    // message goes to the error stream because several verbs print rows or JSON meant to be read
    // by other programs, and help mixed into that output would be taken for data.
    std::fprintf(stderr, "pacstool: %s: the arguments do not fit; it takes:\n%s", verb.c_str(), help);
  } else {
    // The summary is written as it is: fputs does no formatting and, unlike puts, adds no newline,
    // and kUsage already ends with one. No line naming the word goes before it, because here there
    // is no verb whose arguments could be said not to fit.
    std::fputs(kUsage, stderr);
  }
  // Both branches end here, so the status is 2 whether or not the verb was known. The help texts
  // keep 2 for input that is refused as given, such as a fraction in render's --window or a label
  // that transfer-syntax does not list, and 1 for a verb that ran and failed. A script can tell a
  // mistyped command from failed work by this number, so a change here has to be weighed against
  // those texts.
  return 2;
}

}  // namespace tavren::pacstool
