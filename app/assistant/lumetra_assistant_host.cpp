/*
 * Answers the assistant's questions about the program: fixed texts in six languages, the manual as
 * text, the log's tail, the consent and a JSON snapshot of the open project. The session calls the
 * overrides of LumetraAssistantHost, which pick a text by language index or reach the program
 * through the callbacks, with a fixed answer where a callback is empty. The snapshot is rebuilt
 * from the project folder at each call: blocks, then their orientations, then the small JSON files
 * of each. A description that cannot be read is left out or gives empty strings, and the rest is
 * still reported. Only the manual is kept between calls, together with the language it was looked
 * up for.
 */
#include "app/assistant/lumetra_assistant_host.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <system_error>

#include "base/json.h"

#include "app/assistant/assistant_tools.h"
#include "app/assistant/orientation_table_tool.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/support/user_guide.h"
#include "lumetra_version.h"
#include "project/layout.h"
#include "base/atomic_folder.h"
#include "base/read_file.h"

namespace lumetra {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Indexed by AssistantTextLanguage: English, Italian, French, German, Spanish, Portuguese. The
// index is used without a bounds check, so a new language needs an entry at the same position in
// all four tables before that function may return its number.
const char* const kHelpBody[] = {
    "Velmo knows the Lumetra manual and sees the state of the open project: blocks, frames, cameras, coordinate systems, orientations, products and the last lines of the log. Write the question as you would to an expert colleague: what you want to get, on which block or product, and what result you expect. Velmo answers with the steps and names menus, windows and buttons: you open the windows and start the work, Velmo does not touch the project.",
    "Velmo conosce il manuale di Lumetra e vede lo stato del progetto aperto: blocchi, fotogrammi, camere, sistemi di riferimento, orientamenti, prodotti e le ultime righe del log. Scrivi la domanda come la faresti a un collega esperto: cosa vuoi ottenere, su quale blocco o prodotto, e che risultato ti aspetti. Velmo risponde con i passi da fare e nomina menu, finestre e pulsanti: le finestre le apri tu e il lavoro lo avvii tu, Velmo non tocca il progetto.",
    "Velmo connaît le manuel de Lumetra et voit l'état du projet ouvert : blocs, clichés, caméras, systèmes de référence, orientations, produits et les dernières lignes du journal. Écrivez la question comme à un collègue expérimenté : ce que vous voulez obtenir, sur quel bloc ou produit, et quel résultat vous attendez. Velmo répond avec les étapes à suivre et nomme menus, fenêtres et boutons : c'est vous qui ouvrez les fenêtres et lancez le travail, Velmo ne touche pas au projet.",
    "Velmo kennt das Handbuch von Lumetra und sieht den Zustand des offenen Projekts: Blöcke, Bilder, Kameras, Bezugssysteme, Orientierungen, Produkte und die letzten Zeilen des Protokolls. Schreiben Sie die Frage wie an einen erfahrenen Kollegen: was Sie erreichen wollen, an welchem Block oder Produkt und welches Ergebnis Sie erwarten. Velmo antwortet mit den Schritten und nennt Menüs, Fenster und Schaltflächen: Die Fenster öffnen und die Arbeit starten Sie selbst, Velmo verändert das Projekt nicht.",
    "Velmo conoce el manual de Lumetra y ve el estado del proyecto abierto: bloques, fotogramas, cámaras, sistemas de referencia, orientaciones, productos y las últimas líneas del registro. Escriba la pregunta como se la haría a un colega experto: qué quiere obtener, en qué bloque o producto y qué resultado espera. Velmo responde con los pasos a seguir y nombra menús, ventanas y botones: las ventanas las abre usted y el trabajo lo inicia usted, Velmo no toca el proyecto.",
    "O Velmo conhece o manual do Lumetra e vê o estado do projeto aberto: blocos, fotos, câmeras, sistemas de referência, orientações, produtos e as últimas linhas do log. Escreva a pergunta como faria a um colega experiente: o que quer obter, em qual bloco ou produto e que resultado espera. O Velmo responde com os passos a seguir e cita menus, janelas e botões: as janelas é você quem abre e o trabalho é você quem inicia, o Velmo não mexe no projeto."
};

// Same language order as the help text. The test looks for "Never photos or drawings" in the
// English entry and for the apostrophe form "ne'" in the Italian one, so a rewording has to keep
// both.
const char* const kConsentBody[] = {
    "Velmo sends an external artificial intelligence service the text of your questions and the project data: block names, cameras, coordinate systems, orientation status, log lines. Never photos or drawings.",
    "Velmo manda a un servizio di intelligenza artificiale esterno il testo delle domande e i dati del progetto: nomi di blocchi, camere, sistemi di riferimento, stato degli orientamenti, righe del log. Mai foto ne' disegni.",
    "Velmo envoie à un service externe d'intelligence artificielle le texte des questions et les données du projet : noms des blocs, caméras, systèmes de référence, état des orientations, lignes du journal. Jamais les photos ni les dessins.",
    "Velmo sendet den Text der Fragen und die Projektdaten an einen externen Dienst für künstliche Intelligenz: Namen der Blöcke, Kameras, Bezugssysteme, Stand der Orientierungen, Zeilen des Protokolls. Niemals die Bilder oder die Zeichnungen.",
    "Velmo envía a un servicio externo de inteligencia artificial el texto de las preguntas y los datos del proyecto: nombres de bloques, cámaras, sistemas de referencia, estado de las orientaciones, líneas del registro. Nunca las fotos ni los dibujos.",
    "O Velmo envia a um serviço externo de inteligência artificial o texto das perguntas e os dados do projeto: nomes de blocos, câmeras, sistemas de referência, estado das orientações, linhas do log. Nunca fotos nem desenhos."
};

const char* const kHint[] = {
    "Write your question for Velmo here: what you want to get, on which block, what result you expect",
    "Scrivi qui la domanda per Velmo: cosa vuoi ottenere, su quale blocco, che risultato ti aspetti",
    "Écrivez ici la question pour Velmo : ce que vous voulez obtenir, sur quel bloc, quel résultat vous attendez",
    "Schreiben Sie hier die Frage an Velmo: was Sie erreichen wollen, an welchem Block, welches Ergebnis Sie erwarten",
    "Escriba aquí la pregunta para Velmo: qué quiere obtener, en qué bloque, qué resultado espera",
    "Escreva aqui a pergunta para o Velmo: o que quer obter, em qual bloco, que resultado espera"
};

// One list per language, in the same order. The entries are adapted, not only translated: the
// delivery system is UTM 33N in English and Italian, Lambert-93 in French, ETRS89 / UTM 32N in
// German. The test expects four questions in the English list.
const std::vector<std::string> kSampleQuestions[] = {
    {"I imported a flight with GNSS and 6 ground control points: how do I orient the block, and how do I see whether the error on the check points is below 5 cm?", "I want contour lines every metre only over the quarry: which steps, and how long on this block?", "I must plot the buildings of block 2 in stereo with the DBGT coding: how do I set up stereo, cursor and codes?", "I need an orthophoto and a DSM at 10 cm delivered in UTM 33N: where do I start?"},
    {"Ho importato un volo con GNSS e 6 punti d'appoggio: come oriento il blocco e come capisco se l'errore sui punti di controllo e' sotto i 5 cm?", "Voglio le curve di livello ogni metro solo sulla zona della cava: quali passi faccio, e quanto ci mette su questo blocco?", "Devo restituire in stereo gli edifici del blocco 2 con la codifica DBGT: come imposto stereo, cursore e codici?", "Ho bisogno di ortofoto e DSM a 10 cm consegnati in UTM 33N: da dove parto?"},
    {"J'ai importé un vol avec GNSS et 6 points d'appui : comment orienter le bloc, et comment savoir si l'erreur sur les points de contrôle est inférieure à 5 cm ?", "Je veux des courbes de niveau tous les mètres, seulement sur la carrière : quelles étapes, et combien de temps sur ce bloc ?", "Je dois restituer en stéréo les bâtiments du bloc 2 avec un codage des objets : comment régler la stéréo, le curseur et les codes ?", "Il me faut une orthophoto et un MNS à 10 cm livrés en Lambert-93 : par où commencer ?"},
    {"Ich habe einen Flug mit GNSS und 6 Passpunkten importiert: Wie orientiere ich den Block, und wie sehe ich, ob der Fehler an den Kontrollpunkten unter 5 cm liegt?", "Ich möchte Höhenlinien im Meterabstand, nur über dem Steinbruch: Welche Schritte, und wie lange dauert es bei diesem Block?", "Ich muss die Gebäude von Block 2 stereoskopisch mit Objektcodes erfassen: Wie stelle ich Stereo, Cursor und Codes ein?", "Ich brauche ein Orthofoto und ein DOM mit 10 cm, geliefert in ETRS89 / UTM 32N: Wo fange ich an?"},
    {"He importado un vuelo con GNSS y 6 puntos de apoyo: ¿cómo oriento el bloque y cómo sé si el error en los puntos de control está por debajo de 5 cm?", "Quiero curvas de nivel cada metro solo sobre la cantera: ¿qué pasos sigo y cuánto tarda en este bloque?", "Tengo que restituir en estéreo los edificios del bloque 2 con códigos de objeto: ¿cómo configuro estéreo, cursor y códigos?", "Necesito una ortofoto y un MDS de 10 cm entregados en ETRS89 / UTM 30N: ¿por dónde empiezo?"},
    {"Importei um voo com GNSS e 6 pontos de apoio: como oriento o bloco e como vejo se o erro nos pontos de verificação está abaixo de 5 cm?", "Quero curvas de nível a cada metro só na área da pedreira: quais passos devo seguir e quanto tempo leva neste bloco?", "Preciso restituir em estéreo as edificações do bloco 2 com códigos de feição: como configuro estéreo, cursor e códigos?", "Preciso de ortofoto e MDS de 10 cm entregues em SIRGAS 2000 / UTM 23S: por onde começo?"}
};

// The project's small descriptions; a file beyond these bounds is no
// description of this program's (and writing a value recurses once a level).
constexpr uint64_t kMaxJsonBytes = 16u << 20;
// The comparison is "greater than", so a depth of exactly 64 is still read. The test's 300000
// nested brackets take far fewer bytes than the 16 MiB limit, so only this bound stops them.
constexpr size_t kMaxJsonNesting = 64;

// The JSON object of a file, or null when it cannot be read or is no object.
json ReadJsonObject(const fs::path& path) {
  std::string text;
  // The depth is measured on the raw text, before any JSON value is built from it. A file that
  // fails either bound gives null, which callers detect with is_object().
  if (!lumetra::base::ReadFile(path, text, kMaxJsonBytes) || lumetra::base::JsonNestingDepth(text) > kMaxJsonNesting)
    return nullptr;
  // With exceptions off, a syntax error gives a discarded value instead of a throw. That value is
  // not an object, so "not json" ends as null on the next line, as does a valid array or number.
  json value = json::parse(text, nullptr, false);
  return value.is_object() ? value : json(nullptr);
}

// Takes the null of ReadJsonObject as well as an object, so callers need not test first. An absent
// key and a value of another type both give "".
std::string StringMember(const json& object, const char* key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  // The type test matters: get<std::string>() throws on a number or null, and one odd value would
  // then end the whole snapshot.
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Direct subfolders only, in ascending order. A folder that does not exist sets the error at
// construction, so the loop never starts and the list is empty.
std::vector<std::string> SubFolders(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The increment that takes an error code is used because ++it would throw. If the listing fails
  // midway, the names found so far are kept.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec: an entry whose type cannot be read is skipped, while an error stored in
    // ec would end the loop.
    std::error_code typeError;
    if (it->is_directory(typeError)) names.push_back(PathText(it->path().filename()));
  }
  // Directory iteration has no defined order; sorting keeps the snapshot stable, and the reversal
  // of the orientation names depends on it.
  std::sort(names.begin(), names.end());
  return names;
}

bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Describes one orientation folder. The active name may be empty when the block has none; a folder
// name never is, so no orientation is then marked active.
json OrientationObject(const fs::path& folder, const std::string& name, const std::string& active) {
  json o = json::object();
  const json orientation = ReadJsonObject(folder / "orientation.json");
  o["id"] = name;
  o["active"] = name == active;
  o["origin"] = StringMember(orientation, "origin");
  o["created"] = StringMember(orientation, "createdUtc");
  // Only the presence of block.json counts, not its content: the test's "{}" is enough.
  o["usable"] = IsFile(folder / "block.json");
  std::error_code ec;
  // The key aerialTriangulation appears whenever the folder exists, even as an empty object when
  // nothing inside could be read.
  if (fs::is_directory(folder / "at", ec)) {
    json at = json::object();
    const json settings = ReadJsonObject(folder / "at" / "at_settings.json");
    if (settings.is_object()) at["settings"] = settings;
    // A summary that a stopped run left half published is completed first,
    // or the refusal goes in its place.
    const base::Status readable = base::OpenOutputSetForReading(folder / "at");
    if (!readable) at["resultRefused"] = readable.message();
    // On a refusal the summary stays null, so resultRefused and result never appear together. The
    // read must stay after the OpenOutputSetForReading call, which settles what summary.json
    // holds.
    json summary = readable ? ReadJsonObject(folder / "at" / "summary.json") : json();
    if (summary.is_object()) {
      // Drops the per-stage part and keeps the rest: {"rmse": 0.04, "stages": [1, 2]} becomes
      // {"rmse": 0.04}. Erasing an absent key does nothing.
      summary.erase("stages");
      at["result"] = summary;
    }
    // Written only when true; a missing key means there is no report.
    if (IsFile(folder / "at" / "report.html")) at["reportPresent"] = true;
    o["aerialTriangulation"] = at;
  }
  // Dataset and products are given for the active orientation alone. There products is always
  // present, as an empty array when the folder is missing, while dataset is left out if
  // unreadable.
  if (name == active) {
    const json dataset = ReadJsonObject(folder / "dataset.json");
    if (dataset.is_object()) o["dataset"] = dataset;
    o["products"] = SubFolders(folder / "prodotti");
  }
  return o;
}

}  // namespace

// Always returns 0 to 5, which the text tables rely on. The match is case-sensitive and ignores
// what follows: "pt-BR" gives 5, while "IT", "nl" and the one-letter "i" fall back to English.
int AssistantTextLanguage(const std::string& code) {
  if (code.size() < 2) return 0;
  const std::string two = code.substr(0, 2);
  if (two == "it") return 1;
  if (two == "fr") return 2;
  if (two == "de") return 3;
  if (two == "es") return 4;
  if (two == "pt") return 5;
  return 0;
}

// With an empty folder, project is null and the keys currentBlock and blocks are absent, so a
// reader has to look at project first.
std::string AssistantProjectSnapshot(const fs::path& projectFolder, const std::vector<std::string>& openWindows) {
  namespace layout = project::ProjectLayout;
  json root = json::object();
  root["application"] = std::string("Lumetra ") + LUMETRA_VERSION;
  root["openWindows"] = openWindows;
  if (projectFolder.empty()) {
    root["project"] = nullptr;
  } else {
    json projectObject = json::object();
    // A folder named with a closing separator ("quarry/", as a shell
    // completes it) still has its own name as the last component.
    fs::path named = projectFolder.lexically_normal();
    // Normalising "Quarry//" or "Quarry/." leaves "Quarry/", whose last component is empty;
    // parent_path() then gives "Quarry". Without this step the project would have an empty name.
    if (!named.has_filename()) named = named.parent_path();
    projectObject["name"] = PathText(named.filename());
    projectObject["folder"] = PathText(projectFolder);
    const json manifest = ReadJsonObject(projectFolder / "manifest.json");
    // Without a readable manifest the key is absent; with one that holds no text description it is
    // "".
    if (manifest.is_object()) projectObject["description"] = StringMember(manifest, "description");
    root["project"] = projectObject;
    const std::string current = layout::CurrentBlockId(projectFolder);
    root["currentBlock"] = layout::BlockIdFromFolderName(current);
    json blocks = json::array();
    for (const std::string& id : layout::ListBlocks(projectFolder)) {
      const fs::path blockFolder = layout::BlockFolder(projectFolder, id);
      const std::string active = layout::ActiveOrientation(projectFolder, id);
      json block = json::object();
      block["name"] = layout::BlockIdFromFolderName(id);
      // Compares the identifiers as the layout returns them, before BlockIdFromFolderName turns
      // them into the displayed form ("blocco_2" is shown as "2"). Comparing a displayed name with
      // a raw one would miss the match.
      block["current"] = id == current;
      block["activeOrientation"] = active.empty() ? json(nullptr) : json(active);
      json orientations = json::array();
      // An empty block folder must not reach the join: "orientamenti" alone would be a path
      // relative to the working directory, and unrelated folders could be listed.
      std::vector<std::string> names = blockFolder.empty() ? std::vector<std::string>{}
                                                           : SubFolders(blockFolder / "orientamenti");
      // Descending order: folders A and B are reported as B, then A.
      std::reverse(names.begin(), names.end());
      for (const std::string& name : names) {
        orientations.push_back(OrientationObject(blockFolder / "orientamenti" / fs::path(name), name, active));
      }
      block["orientations"] = orientations;
      blocks.push_back(block);
    }
    root["blocks"] = blocks;
  }
  // The default error handler throws on text that is not UTF-8, which a folder name may hold. With
  // replace, "Cava_\xe9" is written as "Cava_" followed by U+FFFD; valid accented letters stay as
  // they are.
  return root.dump(1, ' ', false, json::error_handler_t::replace);
}

std::string LumetraAssistantHost::ProductName() { return "Lumetra"; }

std::string LumetraAssistantHost::ProductDescription() {
  return "an application for photogrammetry on oriented aerial and satellite images: dataset import, aerial "
         "triangulation, stereo plotting of CAD drawings, dense clouds, DSM and orthophotos from the images";
}

std::string LumetraAssistantHost::ProjectTopics() { return "block, photos, camera, events, orientation, CRS"; }

// The language is asked for at each call, so a change of language shows in the next text. An
// unknown key gives "", with which the session keeps its own text, as for "title".
std::string LumetraAssistantHost::HostText(const std::string& key) {
  const int language = AssistantTextLanguage(ActiveLanguage());
  if (key == "help.body") return kHelpBody[language];
  if (key == "consent.body") return kConsentBody[language];
  if (key == "hint") return kHint[language];
  return "";
}

std::string LumetraAssistantHost::UiLanguage() { return ActiveLanguage(); }

std::string LumetraAssistantHost::ManualText() {
  const std::string language = ActiveLanguage();
  // An empty text never counts as a hit, so a manual that was missing is looked for again at the
  // next call. A loaded one is returned without a new lookup until the language changes.
  if (language == manualLanguage && !manualText.empty()) return manualText;
  manualLanguage = language;
  // The same guide that the Help menu opens: the language's own folder, else
  // the English pages.
  const fs::path path = manualPath ? manualPath(language) : FindUserGuide(language);
  manualText.clear();
  // An unreadable manual leaves the assistant without it, as a missing one.
  std::string html;
  // An empty path is never opened. A path that cannot be read as a file, such as a folder, is
  // treated and logged as not found.
  const bool found = !path.empty() && lumetra::base::ReadFile(path, html);
  if (found) manualText = ManualTextFromHtml(html);
  // The string made by PathText lives until the end of this statement, so its c_str() is valid
  // during the call. The test counts the exact "not found, 0 characters" wording in the log.
  LogInfo("[assistant] manual %s, %zu characters", found ? PathText(path).c_str() : "not found",
          manualText.size());
  return manualText;
}

// Nothing is cached: folder and windows are asked for again each time. With neither callback set,
// the result has a null project and an empty window list.
std::string LumetraAssistantHost::ProjectState() {
  const fs::path folder = callbacks.projectFolder ? callbacks.projectFolder() : fs::path();
  const std::vector<std::string> windows = callbacks.openWindows ? callbacks.openWindows() : std::vector<std::string>{};
  return AssistantProjectSnapshot(folder, windows);
}

std::string LumetraAssistantHost::LogTail(int lines) {
  if (callbacks.logPath.empty()) return "(no log in this run)";
  return ReadLogTail(callbacks.logPath, lines);
}

// The host's single tool: preparing an orientation-table import.
std::vector<HostToolSpec> LumetraAssistantHost::ToolSchemas() { return {OrientationTableToolSpec()}; }

// The whole callback set is handed on, since the tool needs more of the program than its input.
// The name is not checked here; RunOrientationTableTool receives it as it came.
HostToolResult LumetraAssistantHost::RunTool(const std::string& name, const std::string& inputJson) {
  return RunOrientationTableTool(callbacks, name, inputJson);
}

// Calling an empty std::function throws, hence the test. Without a callback the answer is no, so
// consent is never assumed.
bool LumetraAssistantHost::ConsentGiven() { return callbacks.consentGiven ? callbacks.consentGiven() : false; }

// The host stores no consent itself: without the callback nothing is recorded, and ConsentGiven()
// answers as before.
void LumetraAssistantHost::GiveConsent() {
  if (callbacks.giveConsent) callbacks.giveConsent();
}

std::vector<std::string> LumetraAssistantHost::SampleQuestions() {
  return kSampleQuestions[AssistantTextLanguage(ActiveLanguage())];
}

}  // namespace lumetra
