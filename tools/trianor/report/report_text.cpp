/*
 * Holds the report's texts in six languages and turns numbers into text in the manner of the
 * chosen one. A lookup takes an Italian sentence and a language number, finds the row through a
 * hash index over a constant array, and falls back to the Italian. Decimals, counts and the HTML
 * language code follow a separate process-wide setting instead, so a caller sets that first and
 * passes the same number to the lookup if words and figures are to agree. Many texts are printf
 * formats, filled by the formatting routine that the decimal and colour helpers also use.
 */
#include "tools/trianor/report/report_text.h"

#include "base/text.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <unordered_map>

namespace lumetra::at {

namespace {

// Shared by the setter, the getter and the number formatting: 0 Italian, 1 English, 2 French, 3
// German, 4 Spanish, 5 Portuguese. SetReportLanguage is the only function that writes it and
// admits only 0 to 5, so readers can count on that range. No lock guards it, so the language has
// to be settled before report text is produced. A string formatted earlier keeps the separators of
// the language in force at that moment.
int g_language = 0;

// One row: the Italian key, then English, French, German, Spanish, Portuguese.
// An empty text in a language keeps the Italian one. The rows follow the
// report: the figures' labels, the summary, the findings, the sections in
// their order, then the title prefix, the run's phases and its adjustment
// stages.
struct Row {
  // The Italian sentence is also the identifier, matched whole and byte for byte. "Punti" and
  // "punti" are two rows, and "Quota" gives "Height" while "Quota dell'area" gives "Share of the
  // area". Rewording an Italian text, even by one space or accent, therefore has to be done both
  // here and where it is asked for; with only one side changed the lookup misses and the reader
  // gets Italian. The pointer refers to a string literal, which lives as long as the program, and
  // the index relies on that.
  const char* key;
  // Indexed by the language number minus one, since Italian is 0 and has no slot: German is 3 and
  // sits in text[2]. The order is tied to the numbers in ReportLanguageFromCode and to the codes
  // in ReportHtmlLanguage. A row written with fewer than five texts still compiles and leaves null
  // pointers at the end, which the lookup treats like empty texts. A further language means
  // enlarging this array, the range checks in ReportTranslate and SetReportLanguage, and the list
  // of HTML codes together.
  const char* text[5];
};

// A translated format must keep the key's conversions in number, type and order, because the
// arguments are passed by position whatever the language: "%d su %zu" takes an int and then a
// size_t, and so does "%d von %zu". Formats are picked at run time, so the compiler cannot check
// them against the arguments. A literal percent sign in a format is written "%%". Limits quoted in
// a sentence, such as 100 observations or 0,6-1,6, are plain text tied to no constant, so changing
// one means editing the key and all five translations.
const Row kRows[] = {
    {"Est - %.0f [m]", {"East - %.0f [m]", "Est - %.0f [m]", "Ost - %.0f [m]", "Este - %.0f [m]", "Leste - %.0f [m]"}},
    {"Nord - %.0f [m]", {"North - %.0f [m]", "Nord - %.0f [m]", "Nord - %.0f [m]", "Norte - %.0f [m]", "Norte - %.0f [m]"}},
    {"RMS immagine [px]", {"Image RMS [px]", "RMS image [px]", "Bild-RMS [px]", "RMS de imagen [px]", "RMS da imagem [px]"}},
    {"residuo GNSS", {"GNSS residual", "résidu GNSS", "GNSS-Residuum", "residuo GNSS", "resíduo GNSS"}},
    {"Est locale [m]", {"Local east [m]", "Est local [m]", "Ost lokal [m]", "Este local [m]", "Leste local [m]"}},
    {"Nord locale [m]", {"Local north [m]", "Nord local [m]", "Nord lokal [m]", "Norte local [m]", "Norte local [m]"}},
    {"immagini per cella", {"images per cell", "images par cellule", "Bilder je Zelle", "imágenes por celda", "imagens por célula"}},
    {"residuo medio", {"mean residual", "résidu moyen", "mittleres Residuum", "residuo medio", "resíduo médio"}},
    {"per cella", {"per cell", "par cellule", "je Zelle", "por celda", "por célula"}},
    {"distanza dal punto principale [px]", {"distance from the principal point [px]", "distance au point principal [px]", "Abstand vom Hauptpunkt [px]", "distancia al punto principal [px]", "distância ao ponto principal [px]"}},
    {"spostamento radiale [px]", {"radial displacement [px]", "déplacement radial [px]", "radiale Verschiebung [px]", "desplazamiento radial [px]", "deslocamento radial [px]"}},
    {"bordo laterale", {"side edge", "bord latéral", "Seitenrand", "borde lateral", "borda lateral"}},
    {"immagine (ordine dei file)", {"image (file order)", "image (ordre des fichiers)", "Bild (Dateireihenfolge)", "imagen (orden de archivos)", "imagem (ordem dos arquivos)"}},
    {"immagini per punto", {"images per point", "images par point", "Bilder je Punkt", "imágenes por punto", "imagens por ponto"}},
    {"punti", {"points", "points", "Punkte", "puntos", "pontos"}},
    {"residuo immagine [px]", {"image residual [px]", "résidu image [px]", "Bildresiduum [px]", "residuo de imagen [px]", "resíduo de imagem [px]"}},
    {"osservazioni", {"observations", "observations", "Beobachtungen", "observaciones", "observações"}},
    {"residuo GNSS [cm]",
     {"GNSS residual [cm]",
      "résidu GNSS [cm]",
      "GNSS-Residuum [cm]",
      "residuo GNSS [cm]",
      "resíduo GNSS [cm]"}},
    {"Est", {"East", "Est", "Ost", "Este", "Leste"}},
    {"Nord", {"North", "Nord", "Nord", "Norte", "Norte"}},
    {"Quota", {"Height", "Hauteur", "Höhe", "Altura", "Altura"}},
    {"Rapporto di aerotriangolazione Lumetra, generato il %s. Immagini: `%s`. Sistema di riferimento di uscita: **%s**.",
     {"Lumetra aerial triangulation report, generated on %s. Images: `%s`. Output coordinate system: **%s**.",
      "Rapport d'aérotriangulation Lumetra, généré le %s. Images : `%s`. Système de coordonnées de sortie : **%s**.",
      "Lumetra-Aerotriangulationsbericht, erstellt am %s. Bilder: `%s`. Ausgabe-Koordinatensystem: **%s**.",
      "Informe de aerotriangulación de Lumetra, generado el %s. Imágenes: `%s`. Sistema de referencia de salida: **%s**.",
      "Relatório de aerotriangulação do Lumetra, gerado em %s. Imagens: `%s`. Sistema de referência de saída: **%s**."}},
    {"Sintesi", {"Summary", "Synthèse", "Zusammenfassung", "Resumen", "Resumo"}},
    {"Immagini orientate", {"Oriented images", "Images orientées", "Orientierte Bilder", "Imágenes orientadas", "Imagens orientadas"}},
    {"%d su %zu", {"%d of %zu", "%d sur %zu", "%d von %zu", "%d de %zu", "%d de %zu"}},
    {"Camere (autocalibrate)", {"Cameras (self-calibrated)", "Caméras (autocalibrées)", "Kameras (selbstkalibriert)", "Cámaras (autocalibradas)", "Câmeras (autocalibradas)"}},
    {"Punti di legame", {"Tie points", "Points de liaison", "Verknüpfungspunkte", "Puntos de enlace", "Pontos de ligação"}},
    {"Osservazioni immagine", {"Image observations", "Observations image", "Bildbeobachtungen", "Observaciones de imagen", "Observações de imagem"}},
    {"Molteplicità media", {"Mean multiplicity", "Multiplicité moyenne", "Mittlere Multiplizität", "Multiplicidad media", "Multiplicidade média"}},
    {"GSD mediana", {"Median GSD", "GSD médiane", "Median-GSD", "GSD mediana", "GSD mediana"}},
    {"Sigma zero a posteriori", {"A-posteriori sigma naught", "Sigma zéro a posteriori", "Sigma null a posteriori", "Sigma cero a posteriori", "Sigma zero a posteriori"}},
    {"RMS dei residui immagine", {"RMS of the image residuals", "RMS des résidus image", "RMS der Bildresiduen", "RMS de los residuos de imagen", "RMS dos resíduos de imagem"}},
    {"Sigma a priori: immagine", {"A-priori sigma: image", "Sigma a priori : image", "A-priori-Sigma: Bild", "Sigma a priori: imagen", "Sigma a priori: imagem"}},
    {"Sigma a priori: GNSS (plan., quota)", {"A-priori sigma: GNSS (plan, height)", "Sigma a priori : GNSS (plan., hauteur)", "A-priori-Sigma: GNSS (Lage, Höhe)", "Sigma a priori: GNSS (plan., altura)", "Sigma a priori: GNSS (plan., altura)"}},
    {"RMS residui GNSS (Est, Nord, Quota)", {"RMS of GNSS residuals (East, North, Height)", "RMS des résidus GNSS (Est, Nord, Hauteur)", "RMS der GNSS-Residuen (Ost, Nord, Höhe)", "RMS de residuos GNSS (Este, Norte, Altura)", "RMS dos resíduos GNSS (Leste, Norte, Altura)"}},
    {"Posizioni GNSS", {"GNSS positions", "Positions GNSS", "GNSS-Positionen", "Posiciones GNSS", "Posições GNSS"}},
    {"%d RTK fisso, %d RTK float, %d GNSS singolo, %d da file, %d senza indicazione, %d dalla georeferenziazione delle immagini",
     {"%d RTK fixed, %d RTK float, %d standalone GNSS, %d from file, %d unspecified, %d from the georeference of the images",
      "%d RTK fixe, %d RTK flottant, %d GNSS autonome, %d depuis fichier, %d non précisé, %d depuis le géoréférencement des images",
      "%d RTK fixiert, %d RTK float, %d GNSS autonom, %d aus Datei, %d ohne Angabe, %d aus der Georeferenzierung der Bilder",
      "%d RTK fijo, %d RTK flotante, %d GNSS autónomo, %d de archivo, %d sin indicación, %d de la georreferenciación de las imágenes",
      "%d RTK fixo, %d RTK flutuante, %d GNSS autônomo, %d de arquivo, %d sem indicação, %d do georreferenciamento das imagens"}},
    {"Punti d'appoggio / di controllo", {"Control / check points", "Points d'appui / de contrôle", "Pass- / Kontrollpunkte", "Puntos de apoyo / de control", "Pontos de apoio / de controle"}},
    {"Tempo totale", {"Total time", "Temps total", "Gesamtzeit", "Tiempo total", "Tempo total"}},
    {"Voce", {"Item", "Élément", "Größe", "Elemento", "Item"}},
    {"Valore", {"Value", "Valeur", "Wert", "Valor", "Valor"}},
    {"Da affrontare", {"To address", "À traiter", "Zu beheben", "A resolver", "A resolver"}},
    {"Per migliorare ancora", {"To improve further", "Pour améliorer encore", "Weiter zu verbessern", "Para mejorar aún", "Para melhorar ainda"}},
    {"Orientate %d immagini su %zu.", {"%d of %zu images oriented.", "%d images orientées sur %zu.", "%d von %zu Bildern orientiert.", "%d imágenes orientadas de %zu.", "%d imagens orientadas de %zu."}},
    {"Il blocco rispetta tutte le soglie.", {"The block meets every threshold.", "Le bloc respecte tous les seuils.", "Der Block hält alle Schwellen ein.", "El bloque cumple todos los umbrales.", "O bloco respeita todos os limites."}},
    {"camera %s: focale e centro dalla calibrazione di fabbrica scritta nelle foto, che tiene ferma la quota del modello anche senza punti d'appoggio",
     {"camera %s: focal length and centre from the factory calibration written in the photos, which holds the model's height even without control points",
      "caméra %s : focale et centre issus de la calibration d'usine écrite dans les photos, qui maintient l'altitude du modèle même sans points d'appui",
      "Kamera %s: Brennweite und Zentrum aus der in den Fotos gespeicherten Werkskalibrierung, die die Höhe des Modells auch ohne Passpunkte hält",
      "cámara %s: focal y centro de la calibración de fábrica escrita en las fotos, que mantiene la cota del modelo incluso sin puntos de apoyo",
      "câmera %s: distância focal e centro da calibração de fábrica gravada nas fotos, que mantém a cota do modelo mesmo sem pontos de apoio"}},
    {"Giudizio", {"Verdict", "Verdict", "Bewertung", "Valoración", "Avaliação"}},
    {"Buono", {"Good", "Bon", "Gut", "Bueno", "Bom"}},
    {"Da controllare", {"To check", "À vérifier", "Zu prüfen", "A revisar", "A verificar"}},
    {"Problema", {"Problem", "Problème", "Problem", "Problema", "Problema"}},
    {"Nessuna osservazione: il blocco rispetta tutte le soglie.",
     {"No remarks: the block meets every threshold.",
      "Aucune remarque : le bloc respecte tous les seuils.",
      "Keine Anmerkungen: der Block hält alle Schwellen ein.",
      "Ninguna observación: el bloque cumple todos los umbrales.",
      "Nenhuma observação: o bloco respeita todos os limites."}},
    {"nota",
     {"note",
      "remarque",
      "Hinweis",
      "nota",
      "nota"}},
    {"%s immagini su %s non agganciate al blocco: %s",
     {"%s of %s images not joined to the block: %s",
      "%s images sur %s non rattachées au bloc : %s",
      "%s von %s Bildern nicht an den Block angeschlossen: %s",
      "%s imágenes de %s no enlazadas al bloque: %s",
      "%s imagens de %s não ligadas ao bloco: %s"}},
    {"RMS dei residui immagine %s px (oltre %s px)",
     {"RMS of the image residuals %s px (above %s px)",
      "RMS des résidus image %s px (au-delà de %s px)",
      "RMS der Bildresiduen %s px (über %s px)",
      "RMS de los residuos de imagen %s px (por encima de %s px)",
      "RMS dos resíduos de imagem %s px (acima de %s px)"}},
    {"sigma zero %s fuori dall'intervallo 0,6-1,6: i pesi a priori non sono coerenti con i residui",
     {"sigma zero %s outside 0.6-1.6: the a-priori weights do not match the residuals",
      "sigma zéro %s hors de l'intervalle 0,6-1,6 : les poids a priori ne correspondent pas aux résidus",
      "Sigma null %s außerhalb von 0,6-1,6: die A-priori-Gewichte passen nicht zu den Residuen",
      "sigma cero %s fuera del intervalo 0,6-1,6: los pesos a priori no concuerdan con los residuos",
      "sigma zero %s fora do intervalo 0,6-1,6: os pesos a priori não são coerentes com os resíduos"}},
    {"%s immagini con meno di 100 osservazioni: %s",
     {"%s images with fewer than 100 observations: %s",
      "%s images avec moins de 100 observations : %s",
      "%s Bilder mit weniger als 100 Beobachtungen: %s",
      "%s imágenes con menos de 100 observaciones: %s",
      "%s imagens com menos de 100 observações: %s"}},
    {"posizioni RTK fisse con residui planimetrici di %s cm (oltre 10 cm): offset dell'antenna, ritardo di sincronizzazione o fix non affidabili",
     {"RTK fixed positions with horizontal residuals of %s cm (above 10 cm): antenna offset, synchronisation delay or unreliable fixes",
      "positions RTK fixes avec des résidus planimétriques de %s cm (au-delà de 10 cm) : excentrement de l'antenne, retard de synchronisation ou fixes peu fiables",
      "RTK-fixierte Positionen mit Lageresiduen von %s cm (über 10 cm): Antennenoffset, Synchronisationsverzögerung oder unzuverlässige Fixlösungen",
      "posiciones RTK fijas con residuos planimétricos de %s cm (por encima de 10 cm): excentricidad de la antena, retardo de sincronización o fijaciones poco fiables",
      "posições RTK fixas com resíduos planimétricos de %s cm (acima de 10 cm): excentricidade da antena, atraso de sincronização ou fixações pouco confiáveis"}},
    {"residui GNSS planimetrici di %s m: posizioni GNSS poco affidabili",
     {"horizontal GNSS residuals of %s m: unreliable GNSS positions",
      "résidus GNSS planimétriques de %s m : positions GNSS peu fiables",
      "GNSS-Lageresiduen von %s m: unzuverlässige GNSS-Positionen",
      "residuos GNSS planimétricos de %s m: posiciones GNSS poco fiables",
      "resíduos GNSS planimétricos de %s m: posições GNSS pouco confiáveis"}},
    {"RMS dei punti di controllo %s cm (%s GSD)",
     {"RMS of the check points %s cm (%s GSD)",
      "RMS des points de contrôle %s cm (%s GSD)",
      "RMS der Kontrollpunkte %s cm (%s GSD)",
      "RMS de los puntos de control %s cm (%s GSD)",
      "RMS dos pontos de controle %s cm (%s GSD)"}},
    {"RMS dei punti d'appoggio %s cm (%s GSD)",
     {"RMS of the control points %s cm (%s GSD)",
      "RMS des points d'appui %s cm (%s GSD)",
      "RMS der Passpunkte %s cm (%s GSD)",
      "RMS de los puntos de apoyo %s cm (%s GSD)",
      "RMS dos pontos de apoio %s cm (%s GSD)"}},
    {"con punti d'appoggio o di controllo l'accuratezza assoluta si verifica sul terreno: ora poggia sul GNSS di bordo",
     {"with control or check points the absolute accuracy is verified on the ground: now it rests on the on-board GNSS",
      "avec des points d'appui ou de contrôle, l'exactitude absolue se vérifie sur le terrain : pour l'instant elle repose sur le GNSS de bord",
      "mit Pass- oder Kontrollpunkten wird die absolute Genauigkeit im Gelände geprüft: jetzt beruht sie auf dem GNSS an Bord",
      "con puntos de apoyo o de control la exactitud absoluta se comprueba en el terreno: ahora descansa en el GNSS de a bordo",
      "com pontos de apoio ou de controle a acurácia absoluta é verificada no terreno: agora ela depende do GNSS de bordo"}},
    {"parametri della camera %s legati fra loro (%s): strisciate incrociate, quote diverse o punti d'appoggio li separano",
     {"camera parameters %s tied to each other (%s): cross strips, different heights or control points separate them",
      "paramètres de la caméra %s liés entre eux (%s) : des bandes croisées, des hauteurs différentes ou des points d'appui les séparent",
      "Kameraparameter %s miteinander gekoppelt (%s): Querstreifen, unterschiedliche Flughöhen oder Passpunkte trennen sie",
      "parámetros de la cámara %s ligados entre sí (%s): pasadas cruzadas, alturas distintas o puntos de apoyo los separan",
      "parâmetros da câmera %s ligados entre si (%s): faixas cruzadas, alturas diferentes ou pontos de apoio os separam"}},
    {"camera %s calibrata: focale e punto principale tenuti dal certificato, perché senza punti d'appoggio il GNSS da solo non separa la focale dalla quota del terreno",
     {"calibrated camera %s: focal length and principal point held from the certificate, because without control points the GNSS alone does not separate the focal length from the ground height",
      "caméra %s calibrée : focale et point principal tenus par le certificat, car sans points d'appui le GNSS seul ne sépare pas la focale de l'altitude du terrain",
      "kalibrierte Kamera %s: Brennweite und Hauptpunkt aus dem Kalibrierzertifikat festgehalten, weil das GNSS allein ohne Passpunkte die Brennweite nicht von der Geländehöhe trennt",
      "cámara %s calibrada: focal y punto principal fijados por el certificado, porque sin puntos de apoyo el GNSS por sí solo no separa la focal de la cota del terreno",
      "câmera %s calibrada: distância focal e ponto principal mantidos pelo certificado, porque sem pontos de apoio o GNSS sozinho não separa a focal da cota do terreno"}},
    {"focale della camera %s lontana dagli EXIF (%s%%): questo volo da solo non la separa dalla quota. I punti d'appoggio lo risolvono; controlla anche se le quote del GNSS sono sull'ellissoide o sul livello del mare",
     {"focal length of camera %s far from the EXIF (%s%%): this flight alone does not separate it from the height. Control points resolve it; also check whether the GNSS heights are ellipsoidal or above sea level",
      "focale de la caméra %s éloignée des EXIF (%s%%) : ce vol seul ne la sépare pas de l'altitude. Des points d'appui le résolvent ; vérifiez aussi si les hauteurs GNSS sont ellipsoïdales ou au-dessus du niveau de la mer",
      "Brennweite der Kamera %s weit von den EXIF-Daten entfernt (%s%%): dieser Flug allein trennt sie nicht von der Höhe. Passpunkte lösen das; prüfen Sie auch, ob die GNSS-Höhen ellipsoidisch oder über dem Meeresspiegel sind",
      "focal de la cámara %s lejos de los EXIF (%s%%): este vuelo por sí solo no la separa de la cota. Los puntos de apoyo lo resuelven; compruebe también si las alturas GNSS son elipsoidales o sobre el nivel del mar",
      "distância focal da câmera %s longe dos EXIF (%s%%): este voo sozinho não a separa da cota. Pontos de apoio resolvem isso; verifique também se as altitudes do GNSS são elipsoidais ou sobre o nível do mar"}},
    {"focale della camera calibrata %s, cambiata del %s%% rispetto al certificato: senza punti d'appoggio sposta tutto il modello in quota (circa la stessa percentuale dell'altezza di volo)",
     {"focal length of calibrated camera %s changed by %s%% from the certificate: without control points it shifts the whole model in height (by about the same share of the flying height)",
      "focale de la caméra calibrée %s modifiée de %s%% par rapport au certificat : sans points d'appui, elle déplace tout le modèle en altitude (d'environ le même pourcentage de la hauteur de vol)",
      "Brennweite der kalibrierten Kamera %s um %s%% gegenüber dem Zertifikat geändert: ohne Passpunkte verschiebt das das ganze Modell in der Höhe (um etwa denselben Anteil der Flughöhe)",
      "focal de la cámara calibrada %s cambiada un %s%% respecto al certificado: sin puntos de apoyo desplaza todo el modelo en cota (aproximadamente el mismo porcentaje de la altura de vuelo)",
      "distância focal da câmera calibrada %s alterada em %s%% em relação ao certificado: sem pontos de apoio desloca todo o modelo em cota (cerca da mesma porcentagem da altura de voo)"}},
    {"blocco libero, senza GNSS né punti d'appoggio: posizione, orientamento e scala sono arbitrari, le grandezze in metri del rapporto sono in unità del blocco",
     {"free block, without GNSS or control points: position, orientation and scale are arbitrary, the report's lengths in metres are in block units",
      "bloc libre, sans GNSS ni points d'appui : position, orientation et échelle sont arbitraires, les grandeurs en mètres du rapport sont en unités du bloc",
      "freier Block, ohne GNSS und Passpunkte: Lage, Orientierung und Maßstab sind willkürlich, die Meterangaben des Berichts sind Blockeinheiten",
      "bloque libre, sin GNSS ni puntos de apoyo: posición, orientación y escala son arbitrarias, las magnitudes en metros del informe están en unidades del bloque",
      "bloco livre, sem GNSS nem pontos de apoio: posição, orientação e escala são arbitrárias, as grandezas em metros do relatório estão em unidades do bloco"}},
    {"%s punti su %s senza almeno due misure sulle immagini, non usati: %s",
     {"%s of %s points without at least two image measurements, not used: %s",
      "%s points sur %s sans au moins deux mesures sur les images, non utilisés : %s",
      "%s von %s Punkten ohne mindestens zwei Bildmessungen, nicht verwendet: %s",
      "%s puntos de %s sin al menos dos medidas en las imágenes, no usados: %s",
      "%s pontos de %s sem pelo menos duas medições nas imagens, não usados: %s"}},
    {"Messaggi dell'elaborazione", {"Processing messages", "Messages du traitement", "Meldungen der Verarbeitung", "Mensajes del procesamiento", "Mensagens do processamento"}},
    {"Il blocco", {"The block", "Le bloc", "Der Block", "El bloque", "O bloco"}},
    {"Centri di presa colorati per RMS dei residui immagine; frecce: residuo GNSS planimetrico (stima meno GNSS), in scala esagerata; in grigio i punti di legame.",
     {"Projection centres coloured by the RMS of the image residuals; arrows: horizontal GNSS residual (estimate minus GNSS), exaggerated; tie points in grey.",
      "Centres de prise de vue colorés selon le RMS des résidus image ; flèches : résidu GNSS planimétrique (estimation moins GNSS), à échelle exagérée ; en gris les points de liaison.",
      "Projektionszentren nach dem RMS der Bildresiduen eingefärbt; Pfeile: GNSS-Lageresiduum (Schätzung minus GNSS), überhöht; grau die Verknüpfungspunkte.",
      "Centros de proyección coloreados según el RMS de los residuos de imagen; flechas: residuo GNSS planimétrico (estimación menos GNSS), a escala exagerada; en gris los puntos de enlace.",
      "Centros de projeção coloridos pelo RMS dos resíduos de imagem; setas: resíduo GNSS planimétrico (estimativa menos GNSS), em escala exagerada; em cinza os pontos de ligação."}},
    {"Numero di immagini che vedono ogni cella del terreno (alla quota mediana dei punti di legame).",
     {"Number of images that see each ground cell (at the median height of the tie points).",
      "Nombre d'images qui voient chaque cellule du terrain (à l'altitude médiane des points de liaison).",
      "Anzahl der Bilder, die jede Geländezelle sehen (in der Medianhöhe der Verknüpfungspunkte).",
      "Número de imágenes que ven cada celda del terreno (a la cota mediana de los puntos de enlace).",
      "Número de imagens que veem cada célula do terreno (na cota mediana dos pontos de ligação)."}},
    {"11 o più", {"11 or more", "11 ou plus", "11 oder mehr", "11 o más", "11 ou mais"}},
    {"Immagini per cella", {"Images per cell", "Images par cellule", "Bilder je Zelle", "Imágenes por celda", "Imagens por célula"}},
    {"Quota dell'area", {"Share of the area", "Part de la zone", "Flächenanteil", "Parte del área", "Parcela da área"}},
    {"Punti estratti (SIFT)", {"Points extracted (SIFT)", "Points extraits (SIFT)", "Extrahierte Punkte (SIFT)", "Puntos extraídos (SIFT)", "Pontos extraídos (SIFT)"}},
    {"Coppie candidate", {"Candidate pairs", "Paires candidates", "Kandidatenpaare", "Pares candidatos", "Pares candidatos"}},
    {"Coppie verificate", {"Verified pairs", "Paires vérifiées", "Geprüfte Paare", "Pares verificados", "Pares verificados"}},
    {"Corrispondenze verificate per coppia (media)",
     {"Verified correspondences per pair (mean)",
      "Correspondances vérifiées par paire (moyenne)",
      "Geprüfte Zuordnungen je Paar (Mittel)",
      "Correspondencias verificadas por par (media)",
      "Correspondências verificadas por par (média)"}},
    {"Tracce costruite", {"Tracks built", "Traces construites", "Gebildete Spuren", "Trazas construidas", "Trilhas construídas"}},
    {"Punti nella compensazione finale",
     {"Points in the final adjustment",
      "Points dans la compensation finale",
      "Punkte in der Schlussausgleichung",
      "Puntos en el ajuste final",
      "Pontos no ajustamento final"}},
    {"Fase", {"Phase", "Phase", "Phase", "Fase", "Fase"}},
    {"Numero", {"Number", "Nombre", "Anzahl", "Número", "Número"}},
    {"Molteplicità dei punti di legame: in quante immagini è misurato ogni punto.",
     {"Multiplicity of the tie points: in how many images each point is measured.",
      "Multiplicité des points de liaison : dans combien d'images chaque point est mesuré.",
      "Multiplizität der Verknüpfungspunkte: in wie vielen Bildern jeder Punkt gemessen ist.",
      "Multiplicidad de los puntos de enlace: en cuántas imágenes se mide cada punto.",
      "Multiplicidade dos pontos de ligação: em quantas imagens cada ponto é medido."}},
    {"Compensazione", {"Adjustment", "Compensation", "Ausgleichung", "Ajuste", "Ajustamento"}},
    {"Orientamento iniziale: %d immagini da %d coppie (%d scartate), errore RMS delle rotazioni relative %s°, allineamento al GNSS su %d basi con errore RMS %s°.",
     {"First orientation: %d images from %d pairs (%d rejected), RMS error of the relative rotations %s°, alignment to the GNSS on %d bases with RMS error %s°.",
      "Orientation initiale : %d images depuis %d paires (%d rejetées), erreur RMS des rotations relatives %s°, alignement sur le GNSS sur %d bases avec une erreur RMS de %s°.",
      "Erste Orientierung: %d Bilder aus %d Paaren (%d verworfen), RMS-Fehler der relativen Drehungen %s°, Anpassung an das GNSS über %d Basen mit RMS-Fehler %s°.",
      "Orientación inicial: %d imágenes de %d pares (%d descartados), error RMS de las rotaciones relativas %s°, alineación con el GNSS sobre %d bases con error RMS %s°.",
      "Orientação inicial: %d imagens de %d pares (%d descartados), erro RMS das rotações relativas %s°, alinhamento ao GNSS sobre %d bases com erro RMS %s°."}},
    {"Orientamento iniziale incrementale: %d immagini dalla coppia %s, %d compensazioni intermedie.",
     {"Incremental first orientation: %d images from the pair %s, %d intermediate adjustments.",
      "Orientation initiale incrémentale : %d images depuis la paire %s, %d compensations intermédiaires.",
      "Inkrementelle erste Orientierung: %d Bilder vom Paar %s aus, %d Zwischenausgleichungen.",
      "Orientación inicial incremental: %d imágenes desde el par %s, %d ajustes intermedios.",
      "Orientação inicial incremental: %d imagens a partir do par %s, %d ajustamentos intermediários."}},
    {"Riferimento: nessuno (blocco libero, datum minimo sulla coppia di partenza).",
     {"Reference: none (free block, minimal datum on the starting pair).",
      "Référence : aucune (bloc libre, datum minimal sur la paire de départ).",
      "Bezug: keiner (freier Block, minimales Datum auf dem Startpaar).",
      "Referencia: ninguna (bloque libre, datum mínimo en el par inicial).",
      "Referência: nenhuma (bloco livre, datum mínimo no par inicial)."}},
    {"Riferimento: similitudine su %s (%d punti, RMS %s m, scala %s).",
     {"Reference: similarity on %s (%d points, RMS %s m, scale %s).",
      "Référence : similitude sur %s (%d points, RMS %s m, échelle %s).",
      "Bezug: Ähnlichkeitstransformation auf %s (%d Punkte, RMS %s m, Maßstab %s).",
      "Referencia: semejanza sobre %s (%d puntos, RMS %s m, escala %s).",
      "Referência: similaridade sobre %s (%d pontos, RMS %s m, escala %s)."}},
    {"punti d'appoggio", {"control points", "points d'appui", "Passpunkte", "puntos de apoyo", "pontos de apoio"}},
    {"GNSS", {"GNSS", "GNSS", "GNSS", "GNSS", "GNSS"}},
    {"Recupero delle immagini lasciate fuori dal primo orientamento: %d recuperate su %d provate (%d in gruppi orientati da soli e messi sul loro GNSS, %d dal GNSS e %d dai punti d'appoggio con i punti di legame cercati dove devono cadere, %d sui soli punti d'appoggio).",
     {"Recovery of the images left out of the first orientation: %d recovered of %d tried (%d in groups oriented on their own and placed on their GNSS, %d from the GNSS and %d from the control points with tie points searched where they must fall, %d on control points alone).",
      "Récupération des images laissées hors de l'orientation initiale : %d récupérées sur %d essayées (%d en groupes orientés seuls et placés sur leur GNSS, %d depuis le GNSS et %d depuis les points d'appui avec les points de liaison cherchés là où ils doivent tomber, %d sur les seuls points d'appui).",
      "Rückgewinnung der bei der ersten Orientierung ausgelassenen Bilder: %d von %d versuchten zurückgewonnen (%d in eigenständig orientierten und auf ihr GNSS gesetzten Gruppen, %d aus dem GNSS und %d aus den Passpunkten mit Verknüpfungspunkten, die dort gesucht werden, wo sie liegen müssen, %d allein auf Passpunkten).",
      "Recuperación de las imágenes dejadas fuera de la orientación inicial: %d recuperadas de %d probadas (%d en grupos orientados por sí solos y colocados sobre su GNSS, %d desde el GNSS y %d desde los puntos de apoyo con los puntos de enlace buscados donde deben caer, %d solo sobre puntos de apoyo).",
      "Recuperação das imagens deixadas fora da orientação inicial: %d recuperadas de %d tentadas (%d em grupos orientados sozinhos e colocados sobre seu GNSS, %d a partir do GNSS e %d a partir dos pontos de apoio com os pontos de ligação buscados onde devem cair, %d só sobre pontos de apoio)."}},
    {"Recupero approfondito: le immagini lasciate fuori sono state cercate di nuovo su una copia del blocco compensata con l'autocalibrazione; nel blocco sono tornate solo quelle recuperate.",
     {"Deep recovery: the images left out were searched again on a copy of the block adjusted with self-calibration; only those recovered came back into the block.",
      "Récupération approfondie : les images laissées de côté ont été recherchées à nouveau sur une copie du bloc compensée avec autocalibration ; seules celles récupérées sont revenues dans le bloc.",
      "Gründliche Rückgewinnung: die ausgelassenen Bilder wurden auf einer mit Selbstkalibrierung ausgeglichenen Kopie des Blocks erneut gesucht; nur die zurückgewonnenen kamen in den Block zurück.",
      "Recuperación a fondo: las imágenes dejadas fuera se buscaron de nuevo sobre una copia del bloque ajustada con autocalibración; solo las recuperadas volvieron al bloque.",
      "Recuperação aprofundada: as imagens deixadas de fora foram buscadas de novo em uma cópia do bloco ajustada com autocalibração; só as recuperadas voltaram ao bloco."}},
    {"Recupero approfondito non usato: %d immagini con GNSS restano fuori. Con il recupero approfondito (Orientamento delle immagini, Avanzate) il programma le cerca di nuovo con la camera calibrata; la triangolazione dura di più (una compensazione del blocco in più).",
     {"Deep recovery not used: %d images with GNSS stay out. With deep recovery (Image orientation, Advanced) the program searches them again with the calibrated camera; the triangulation takes longer (one more adjustment of the block).",
      "Récupération approfondie non utilisée : %d images avec GNSS restent hors du bloc. Avec la récupération approfondie (Orientation des images, Avancé), le programme les recherche à nouveau avec la caméra calibrée ; la triangulation dure plus longtemps (une compensation du bloc de plus).",
      "Gründliche Rückgewinnung nicht verwendet: %d Bilder mit GNSS bleiben draußen. Mit der gründlichen Rückgewinnung (Bildorientierung, Erweitert) sucht das Programm sie mit der kalibrierten Kamera erneut; die Triangulation dauert länger (eine Blockausgleichung mehr).",
      "Recuperación a fondo no usada: %d imágenes con GNSS quedan fuera. Con la recuperación a fondo (Orientación de imágenes, Avanzado) el programa las busca de nuevo con la cámara calibrada; la triangulación tarda más (un ajuste del bloque más).",
      "Recuperação aprofundada não usada: %d imagens com GNSS ficam de fora. Com a recuperação aprofundada (Orientação das imagens, Avançado) o programa as busca de novo com a câmera calibrada; a triangulação demora mais (um ajustamento do bloco a mais)."}},
    {"Orientate sui soli punti d'appoggio, senza punti di legame (da controllare nello stereo): %s.",
     {"Oriented on control points alone, without tie points (check them in the stereo): %s.",
      "Orientées sur les seuls points d'appui, sans points de liaison (à vérifier en stéréo) : %s.",
      "Allein auf Passpunkten orientiert, ohne Verknüpfungspunkte (im Stereo prüfen): %s.",
      "Orientadas solo sobre puntos de apoyo, sin puntos de enlace (a revisar en estéreo): %s.",
      "Orientadas só sobre pontos de apoio, sem pontos de ligação (verificar no estéreo): %s."}},
    {"%d immagini deboli orientate dopo la similitudine: rotazione dalla coppia verificata, centro dal GNSS.",
     {"%d weak images oriented after the similarity: rotation from the verified pair, centre from the GNSS.",
      "%d images faibles orientées après la similitude : rotation depuis la paire vérifiée, centre depuis le GNSS.",
      "%d schwache Bilder nach der Ähnlichkeitstransformation orientiert: Drehung aus dem geprüften Paar, Zentrum aus dem GNSS.",
      "%d imágenes débiles orientadas tras la semejanza: rotación del par verificado, centro del GNSS.",
      "%d imagens fracas orientadas após a similaridade: rotação do par verificado, centro do GNSS."}},
    {"Il metodo con GNSS non ha orientato il blocco: si è passati all'incrementale.",
     {"The GNSS method did not orient the block: the incremental method took over.",
      "La méthode avec GNSS n'a pas orienté le bloc : la méthode incrémentale a pris le relais.",
      "Das GNSS-Verfahren hat den Block nicht orientiert: das inkrementelle Verfahren hat übernommen.",
      "El método con GNSS no orientó el bloque: se pasó al incremental.",
      "O método com GNSS não orientou o bloco: passou-se ao incremental."}},
    {"Osservazioni", {"Observations", "Observations", "Beobachtungen", "Observaciones", "Observações"}},
    {"Punti", {"Points", "Points", "Punkte", "Puntos", "Pontos"}},
    {"Iterazioni", {"Iterations", "Itérations", "Iterationen", "Iteraciones", "Iterações"}},
    {"Scartate", {"Rejected", "Rejetées", "Verworfen", "Descartadas", "Descartadas"}},
    {"Tempo [s]", {"Time [s]", "Temps [s]", "Zeit [s]", "Tiempo [s]", "Tempo [s]"}},
    {"Distribuzione dei residui immagine dopo la compensazione finale (mediana %s px, 95%% sotto %s px).",
     {"Distribution of the image residuals after the final adjustment (median %s px, 95%% below %s px).",
      "Distribution des résidus image après la compensation finale (médiane %s px, 95 %% sous %s px).",
      "Verteilung der Bildresiduen nach der Schlussausgleichung (Median %s px, 95 %% unter %s px).",
      "Distribución de los residuos de imagen tras el ajuste final (mediana %s px, 95 %% por debajo de %s px).",
      "Distribuição dos resíduos de imagem após o ajustamento final (mediana %s px, 95%% abaixo de %s px)."}},
    {"RMS dei residui per immagine, nell'ordine dei file: un salto isola un'immagine o una strisciata.",
     {"RMS of the residuals per image, in file order: a jump singles out an image or a strip.",
      "RMS des résidus par image, dans l'ordre des fichiers : un saut isole une image ou une bande.",
      "RMS der Residuen je Bild, in Dateireihenfolge: ein Sprung hebt ein Bild oder einen Streifen hervor.",
      "RMS de los residuos por imagen, en el orden de los archivos: un salto aísla una imagen o una pasada.",
      "RMS dos resíduos por imagem, na ordem dos arquivos: um salto isola uma imagem ou uma faixa."}},
    {"Residui GNSS per immagine (stima meno GNSS). RMS: Est %s, Nord %s, Quota %s cm; massimo %s cm.",
     {"GNSS residuals per image (estimate minus GNSS). RMS: East %s, North %s, Height %s cm; largest %s cm.",
      "Résidus GNSS par image (estimation moins GNSS). RMS : Est %s, Nord %s, Hauteur %s cm ; maximum %s cm.",
      "GNSS-Residuen je Bild (Schätzung minus GNSS). RMS: Ost %s, Nord %s, Höhe %s cm; größtes %s cm.",
      "Residuos GNSS por imagen (estimación menos GNSS). RMS: Este %s, Norte %s, Altura %s cm; máximo %s cm.",
      "Resíduos GNSS por imagem (estimativa menos GNSS). RMS: Leste %s, Norte %s, Altura %s cm; máximo %s cm."}},
    {"Camere", {"Cameras", "Caméras", "Kameras", "Cámaras", "Câmeras"}},
    {"Modelli sistematici", {"Systematic models", "Modèles systématiques", "Systematische Modelle", "Modelos sistemáticos", "Modelos sistemáticos"}},
    {"Camera", {"Camera", "Caméra", "Kamera", "Cámara", "Câmera"}},
    {"Asse", {"Axis", "Axe", "Achse", "Eje", "Eixo"}},
    {"Braccio di leva [cm]", {"Lever arm [cm]", "Bras de levier [cm]", "Hebelarm [cm]", "Brazo de palanca [cm]", "Braço de alavanca [cm]"}},
    {"Boresight [°]", {"Boresight [°]", "Boresight [°]", "Boresight [°]", "Boresight [°]", "Boresight [°]"}},
    {"Braccio di leva GNSS (antenna meno centro di presa) e boresight dell'IMU, negli assi della camera (x a destra, y in basso, z lungo la presa)",
     {"GNSS lever arm (antenna minus projection centre) and IMU boresight, in the camera axes (x right, y down, z along the view)",
      "Bras de levier GNSS (antenne moins centre de prise de vue) et boresight de l'IMU, dans les axes de la caméra (x à droite, y vers le bas, z selon la visée)",
      "GNSS-Hebelarm (Antenne minus Projektionszentrum) und IMU-Boresight, in den Kameraachsen (x nach rechts, y nach unten, z in Aufnahmerichtung)",
      "Brazo de palanca GNSS (antena menos centro de proyección) y boresight de la IMU, en los ejes de la cámara (x a la derecha, y hacia abajo, z a lo largo de la toma)",
      "Braço de alavanca GNSS (antena menos centro de projeção) e boresight da IMU, nos eixos da câmera (x à direita, y para baixo, z ao longo da tomada)"}},
    {"Strisciata", {"Strip", "Bande", "Streifen", "Pasada", "Faixa"}},
    {"Da - a", {"From - to", "De - à", "Von - bis", "De - a", "De - a"}},
    {"deriva E [cm]", {"drift E [cm]", "dérive E [cm]", "Drift E [cm]", "deriva E [cm]", "deriva E [cm]"}},
    {"deriva N [cm]", {"drift N [cm]", "dérive N [cm]", "Drift N [cm]", "deriva N [cm]", "deriva N [cm]"}},
    {"deriva Q [cm]", {"drift H [cm]", "dérive H [cm]", "Drift H [cm]", "deriva A [cm]", "deriva A [cm]"}},
    {"Scostamento e deriva del GNSS per strisciata (deriva: variazione lungo l'intera strisciata), nel sistema locale",
     {"GNSS offset and drift per strip (drift: change along the whole strip), in the local system",
      "Décalage et dérive du GNSS par bande (dérive : variation le long de toute la bande), dans le système local",
      "GNSS-Versatz und -Drift je Streifen (Drift: Änderung entlang des ganzen Streifens), im lokalen System",
      "Desplazamiento y deriva del GNSS por pasada (deriva: variación a lo largo de toda la pasada), en el sistema local",
      "Deslocamento e deriva do GNSS por faixa (deriva: variação ao longo de toda a faixa), no sistema local"}},
    {"Otturatore a scorrimento (%s, %d immagini): spostamento durante la lettura RMS %s m (massimo %s m), rotazione RMS %s° (massimo %s°).",
     {"Rolling shutter (%s, %d images): movement during readout RMS %s m (largest %s m), rotation RMS %s° (largest %s°).",
      "Obturateur déroulant (%s, %d images) : déplacement pendant la lecture RMS %s m (maximum %s m), rotation RMS %s° (maximum %s°).",
      "Rolling Shutter (%s, %d Bilder): Bewegung während des Auslesens RMS %s m (höchstens %s m), Drehung RMS %s° (höchstens %s°).",
      "Obturador de desplazamiento (%s, %d imágenes): movimiento durante la lectura RMS %s m (máximo %s m), rotación RMS %s° (máximo %s°).",
      "Obturador de rolagem (%s, %d imagens): deslocamento durante a leitura RMS %s m (máximo %s m), rotação RMS %s° (máximo %s°)."}},
    {"Rifrazione atmosferica nei raggi (atmosfera standard): K medio %s µrad.",
     {"Atmospheric refraction in the rays (standard atmosphere): mean K %s µrad.",
      "Réfraction atmosphérique dans les rayons (atmosphère standard) : K moyen %s µrad.",
      "Atmosphärische Refraktion in den Strahlen (Normatmosphäre): mittleres K %s µrad.",
      "Refracción atmosférica en los rayos (atmósfera estándar): K medio %s µrad.",
      "Refração atmosférica nos raios (atmosfera padrão): K médio %s µrad."}},
    {"%d immagini, %d x %d px%s.", {"%d images, %d x %d px%s.", "%d images, %d x %d px%s.", "%d Bilder, %d x %d px%s.", "%d imágenes, %d x %d px%s.", "%d imagens, %d x %d px%s."}},
    {", pixel ", {", pixel ", ", pixel ", ", Pixel ", ", píxel ", ", pixel "}},
    {"Parametro", {"Parameter", "Paramètre", "Parameter", "Parámetro", "Parâmetro"}},
    {"Iniziale", {"Initial", "Initial", "Anfang", "Inicial", "Inicial"}},
    {"Finale", {"Final", "Final", "Ende", "Final", "Final"}},
    {"Unità", {"Unit", "Unité", "Einheit", "Unidad", "Unidade"}},
    {"Correlazioni tra i parametri (in grassetto oltre 0,9)", {"Correlations between the parameters (bold above 0.9)", "Corrélations entre les paramètres (en gras au-delà de 0,9)", "Korrelationen der Parameter (fett über 0,9)", "Correlaciones entre los parámetros (en negrita por encima de 0,9)", "Correlações entre os parâmetros (em negrito acima de 0,9)"}},
    {"Residuo medio per zona del sensore: frecce ordinate indicano un errore sistematico non modellato.",
     {"Mean residual per sensor zone: ordered arrows point to an unmodelled systematic error.",
      "Résidu moyen par zone du capteur : des flèches ordonnées indiquent une erreur systématique non modélisée.",
      "Mittleres Residuum je Sensorzone: geordnete Pfeile weisen auf einen nicht modellierten systematischen Fehler hin.",
      "Residuo medio por zona del sensor: flechas ordenadas indican un error sistemático no modelado.",
      "Resíduo médio por zona do sensor: setas ordenadas indicam um erro sistemático não modelado."}},
    {"Distorsione radiale stimata.", {"Estimated radial distortion.", "Distorsion radiale estimée.", "Geschätzte radiale Verzeichnung.", "Distorsión radial estimada.", "Distorção radial estimada."}},
    {"Punti d'appoggio e di controllo", {"Control and check points", "Points d'appui et de contrôle", "Pass- und Kontrollpunkte", "Puntos de apoyo y de control", "Pontos de apoio e de controle"}},
    {"controllo", {"check", "contrôle", "Kontrolle", "control", "controle"}},
    {"verifica incrociata", {"cross-validation", "validation croisée", "Kreuzvalidierung", "validación cruzada", "validação cruzada"}},
    {"Verifica incrociata", {"Cross-validation", "Validation croisée", "Kreuzvalidierung", "Validación cruzada", "Validação cruzada"}},
    {"Punti d'appoggio vincolanti: i punti d'appoggio decidono dove sta il blocco e come è inclinato; il GNSS, con il suo peso misurato, ne tiene la forma tra un punto e l'altro. La precisione la dice la verifica incrociata.",
     {"Binding control points: the control points decide where the block lies and how it is tilted; the GNSS, with its measured weight, holds its shape between one point and the next. The cross-validation tells the accuracy.",
      "Points d'appui contraignants : les points d'appui décident où se trouve le bloc et comment il est incliné ; le GNSS, avec son poids mesuré, en tient la forme d'un point à l'autre. C'est la validation croisée qui donne la précision.",
      "Bindende Passpunkte: die Passpunkte bestimmen, wo der Block liegt und wie er geneigt ist; das GNSS hält mit seinem gemessenen Gewicht seine Form zwischen den Punkten. Die Genauigkeit zeigt die Kreuzvalidierung.",
      "Puntos de apoyo vinculantes: los puntos de apoyo deciden dónde está el bloque y cómo está inclinado; el GNSS, con su peso medido, mantiene su forma entre un punto y otro. La precisión la da la validación cruzada.",
      "Pontos de apoio vinculantes: os pontos de apoio decidem onde fica o bloco e como está inclinado; o GNSS, com seu peso medido, mantém sua forma entre um ponto e outro. A precisão é dada pela validação cruzada."}},
    {"camera %s: con sole foto nadirali la focale viene dai dati della camera: su terreno piatto le foto da sole non la separano dall'altezza di volo",
     {"camera %s: with nadir photos only the focal length comes from the camera data: on flat ground the photos alone do not separate it from the flying height",
      "caméra %s : avec des photos nadirales seulement, la focale vient des données de la caméra : sur terrain plat les photos seules ne la séparent pas de la hauteur de vol",
      "Kamera %s: bei reinen Nadiraufnahmen kommt die Brennweite aus den Kameradaten: über flachem Gelände trennen die Fotos allein sie nicht von der Flughöhe",
      "cámara %s: con solo fotos nadirales la focal viene de los datos de la cámara: en terreno llano las fotos por sí solas no la separan de la altura de vuelo",
      "câmera %s: só com fotos nadirais a distância focal vem dos dados da câmera: em terreno plano as fotos sozinhas não a separam da altura de voo"}},
    {"camera %s: con sole foto nadirali e senza dati della camera la focale resta incerta e con lei la quota degli edifici. Da fare: aggiungi il certificato di calibrazione, oppure qualche foto obliqua della stessa camera",
     {"camera %s: with nadir photos only and no camera data the focal length stays uncertain, and with it the height of the buildings. To do: add the calibration certificate, or a few oblique photos from the same camera",
      "caméra %s : avec des photos nadirales seulement et sans données de la caméra, la focale reste incertaine, et avec elle la hauteur des bâtiments. À faire : ajoutez le certificat de calibration, ou quelques photos obliques de la même caméra",
      "Kamera %s: bei reinen Nadiraufnahmen ohne Kameradaten bleibt die Brennweite unsicher und mit ihr die Höhe der Gebäude. Zu tun: das Kalibrierzertifikat hinzufügen oder einige Schrägaufnahmen derselben Kamera",
      "cámara %s: con solo fotos nadirales y sin datos de la cámara la focal queda incierta, y con ella la altura de los edificios. Por hacer: añada el certificado de calibración, o algunas fotos oblicuas de la misma cámara",
      "câmera %s: só com fotos nadirais e sem dados da câmera a distância focal fica incerta, e com ela a altura das edificações. A fazer: acrescente o certificado de calibração, ou algumas fotos oblíquas da mesma câmera"}},
    {"Punti d'appoggio vincolanti: nella compensazione finale i punti d'appoggio pesano 5 mm e le posizioni GNSS 10 m. Il blocco si piega sui punti e i loro scarti sono piccoli per costruzione: la precisione la dice la verifica incrociata.",
     {"Binding control points: in the final adjustment the control points weigh 5 mm and the GNSS positions 10 m. The block bends onto the points and their residuals are small by construction: the cross-validation tells the accuracy.",
      "Points d'appui contraignants : dans la compensation finale, les points d'appui pèsent 5 mm et les positions GNSS 10 m. Le bloc se plie sur les points et leurs écarts sont petits par construction : c'est la validation croisée qui donne la précision.",
      "Bindende Passpunkte: in der Schlussausgleichung wiegen die Passpunkte 5 mm und die GNSS-Positionen 10 m. Der Block biegt sich auf die Punkte, und ihre Restfehler sind konstruktionsbedingt klein: die Genauigkeit zeigt die Kreuzvalidierung.",
      "Puntos de apoyo vinculantes: en el ajuste final los puntos de apoyo pesan 5 mm y las posiciones GNSS 10 m. El bloque se pliega sobre los puntos y sus residuos son pequeños por construcción: la precisión la da la validación cruzada.",
      "Pontos de apoio vinculantes: no ajustamento final os pontos de apoio pesam 5 mm e as posições GNSS 10 m. O bloco se dobra sobre os pontos e seus resíduos são pequenos por construção: a precisão é dada pela validação cruzada."}},
    {"Ogni punto d'appoggio è stato tolto a turno: il blocco è stato compensato di nuovo senza di lui e il punto misurato come un punto di controllo. Lo scarto che resta è l'errore del blocco dove quel punto non c'è: la precisione vera. Lo scarto di un punto d'appoggio usato nella compensazione dice solo quanto il blocco si è adattato a lui.",
     {"Each control point was left out in turn: the block was adjusted again without it and the point measured as a check point. The residual that remains is the error of the block where that point is absent: the true accuracy. The residual of a control point used in the adjustment only tells how far the block fitted itself to it.",
      "Chaque point d'appui a été retiré à tour de rôle : le bloc a été compensé à nouveau sans lui et le point mesuré comme un point de contrôle. L'écart qui reste est l'erreur du bloc là où ce point n'est pas : la précision vraie. L'écart d'un point d'appui utilisé dans la compensation dit seulement combien le bloc s'est adapté à lui.",
      "Jeder Passpunkt wurde reihum weggelassen: der Block wurde ohne ihn neu ausgeglichen und der Punkt als Kontrollpunkt gemessen. Die verbleibende Abweichung ist der Fehler des Blocks dort, wo dieser Punkt fehlt: die wahre Genauigkeit. Die Abweichung eines in der Ausgleichung verwendeten Passpunkts sagt nur, wie sehr sich der Block ihm angepasst hat.",
      "Cada punto de apoyo se quitó por turno: el bloque se ajustó de nuevo sin él y el punto se midió como un punto de control. La diferencia que queda es el error del bloque donde ese punto no está: la precisión verdadera. La diferencia de un punto de apoyo usado en el ajuste solo dice cuánto se adaptó el bloque a él.",
      "Cada ponto de apoio foi retirado por vez: o bloco foi ajustado de novo sem ele e o ponto medido como um ponto de controle. A diferença que resta é o erro do bloco onde aquele ponto não está: a precisão verdadeira. A diferença de um ponto de apoio usado no ajustamento só diz quanto o bloco se adaptou a ele."}},
    {"appoggio", {"control", "appui", "Passpunkt", "apoyo", "apoio"}},
    {"Punto", {"Point", "Point", "Punkt", "Punto", "Ponto"}},
    {"Tipo", {"Type", "Type", "Typ", "Tipo", "Tipo"}},
    {"Immagini", {"Images", "Images", "Bilder", "Imágenes", "Imagens"}},
    {"dQ [cm]", {"dH [cm]", "dH [cm]", "dH [cm]", "dH [cm]", "dH [cm]"}},
    {"RMS Q [cm]", {"RMS H [cm]", "RMS H [cm]", "RMS H [cm]", "RMS A [cm]", "RMS A [cm]"}},
    {"RMS E [cm]", {"RMS E [cm]", "RMS E [cm]", "RMS O [cm]", "RMS E [cm]", "RMS L [cm]"}},
    {"RMS N [cm]", {"RMS N [cm]", "RMS N [cm]", "RMS N [cm]", "RMS N [cm]", "RMS N [cm]"}},
    {"Orientamenti esterni", {"Exterior orientations", "Orientations externes", "Äußere Orientierungen", "Orientaciones externas", "Orientações exteriores"}},
    {"Angoli secondo R = Rx(ω) Ry(φ) Rz(κ), camera → mondo, convenzione Lumetra. Sigma a posteriori (già scalate per sigma zero). File completo: `orientations_opk.txt`.",
     {"Angles following R = Rx(ω) Ry(φ) Rz(κ), camera → world, Lumetra convention. A-posteriori sigmas (already scaled by sigma naught). Full file: `orientations_opk.txt`.",
      "Angles selon R = Rx(ω) Ry(φ) Rz(κ), caméra → monde, convention Lumetra. Sigmas a posteriori (déjà mis à l'échelle par sigma zéro). Fichier complet : `orientations_opk.txt`.",
      "Winkel nach R = Rx(ω) Ry(φ) Rz(κ), Kamera → Welt, Lumetra-Konvention. A-posteriori-Sigmas (bereits mit Sigma null skaliert). Vollständige Datei: `orientations_opk.txt`.",
      "Ángulos según R = Rx(ω) Ry(φ) Rz(κ), cámara → mundo, convención Lumetra. Sigmas a posteriori (ya escaladas por sigma cero). Archivo completo: `orientations_opk.txt`.",
      "Ângulos segundo R = Rx(ω) Ry(φ) Rz(κ), câmera → mundo, convenção Lumetra. Sigmas a posteriori (já escaladas por sigma zero). Arquivo completo: `orientations_opk.txt`."}},
    {"Immagine", {"Image", "Image", "Bild", "Imagen", "Imagem"}},
    {"Est [m]", {"East [m]", "Est [m]", "Ost [m]", "Este [m]", "Leste [m]"}},
    {"Nord [m]", {"North [m]", "Nord [m]", "Nord [m]", "Norte [m]", "Norte [m]"}},
    {"Quota [m]", {"Height [m]", "Hauteur [m]", "Höhe [m]", "Altura [m]", "Altura [m]"}},
    {"σQ [cm]", {"σH [cm]", "σH [cm]", "σH [cm]", "σA [cm]", "σA [cm]"}},
    {"Oss.", {"Obs.", "Obs.", "Beob.", "Obs.", "Obs."}},
    {"GNSS dQ [cm]", {"GNSS dH [cm]", "GNSS dH [cm]", "GNSS dH [cm]", "GNSS dA [cm]", "GNSS dA [cm]"}},
    {"Tabella delle %zu immagini orientate", {"Table of the %zu oriented images", "Tableau des %zu images orientées", "Tabelle der %zu orientierten Bilder", "Tabla de las %zu imágenes orientadas", "Tabela das %zu imagens orientadas"}},
    {"Elaborazione", {"Processing", "Traitement", "Verarbeitung", "Procesamiento", "Processamento"}},
    {"Origine del sistema locale: lat %.7f°, lon %.7f°, h %.2f m. Le quote restano nel riferimento del GNSS di ingresso. File: `colmap/` (modello COLMAP, apribile come progetto Lumetra), `orientations_opk.txt`, `calibration.txt`.",
     {"Origin of the local system: lat %.7f°, lon %.7f°, h %.2f m. Heights stay in the reference of the input GNSS. Files: `colmap/` (COLMAP model, opens as a Lumetra project), `orientations_opk.txt`, `calibration.txt`.",
      "Origine du système local : lat %.7f°, lon %.7f°, h %.2f m. Les hauteurs restent dans la référence du GNSS d'entrée. Fichiers : `colmap/` (modèle COLMAP, ouvrable comme projet Lumetra), `orientations_opk.txt`, `calibration.txt`.",
      "Ursprung des lokalen Systems: Breite %.7f°, Länge %.7f°, h %.2f m. Die Höhen bleiben im Bezug des eingegebenen GNSS. Dateien: `colmap/` (COLMAP-Modell, als Lumetra-Projekt zu öffnen), `orientations_opk.txt`, `calibration.txt`.",
      "Origen del sistema local: lat %.7f°, lon %.7f°, h %.2f m. Las alturas quedan en la referencia del GNSS de entrada. Archivos: `colmap/` (modelo COLMAP, se abre como proyecto Lumetra), `orientations_opk.txt`, `calibration.txt`.",
      "Origem do sistema local: lat %.7f°, lon %.7f°, h %.2f m. As altitudes permanecem na referência do GNSS de entrada. Arquivos: `colmap/` (modelo COLMAP, abre como projeto Lumetra), `orientations_opk.txt`, `calibration.txt`."}},
    {"Aerotriangolazione - ", {"Aerial triangulation - ", "Aérotriangulation - ", "Aerotriangulation - ", "Aerotriangulación - ", "Aerotriangulação - "}},
    {"Lettura immagini ed EXIF", {"Reading images and EXIF", "Lecture des images et de l'EXIF", "Bilder und EXIF lesen", "Lectura de imágenes y EXIF", "Leitura das imagens e do EXIF"}},
    {"Estrazione dei punti (SIFT)", {"Feature extraction (SIFT)", "Extraction des points (SIFT)", "Punktextraktion (SIFT)", "Extracción de puntos (SIFT)", "Extração de pontos (SIFT)"}},
    {"Corrispondenze e verifica geometrica", {"Matching and geometric verification", "Correspondances et vérification géométrique", "Zuordnung und geometrische Prüfung", "Correspondencias y verificación geométrica", "Correspondências e verificação geométrica"}},
    {"Tracce dei punti di legame", {"Tie point tracks", "Traces des points de liaison", "Spuren der Verknüpfungspunkte", "Trazas de los puntos de enlace", "Trilhas dos pontos de ligação"}},
    {"Orientamento iniziale", {"First orientation", "Orientation initiale", "Erste Orientierung", "Orientación inicial", "Orientação inicial"}},
    {"Compensazione a fasci", {"Bundle adjustment", "Compensation par faisceaux", "Bündelausgleichung", "Ajuste de haces", "Ajustamento por feixes"}},
    {"Scrittura dei risultati", {"Writing the results", "Écriture des résultats", "Ergebnisse schreiben", "Escritura de resultados", "Gravação dos resultados"}},
    {"Rapporto", {"Report", "Rapport", "Bericht", "Informe", "Relatório"}},
    {"Compensazione robusta, calibrazione principale", {"Robust adjustment, main calibration", "Compensation robuste, calibration principale", "Robuste Ausgleichung, Hauptkalibrierung", "Ajuste robusto, calibración principal", "Ajustamento robusto, calibração principal"}},
    {"Compensazione robusta", {"Robust adjustment", "Compensation robuste", "Robuste Ausgleichung", "Ajuste robusto", "Ajustamento robusto"}},
    {"Compensazione robusta con autocalibrazione completa", {"Robust adjustment with full self-calibration", "Compensation robuste avec autocalibration complète", "Robuste Ausgleichung mit voller Selbstkalibrierung", "Ajuste robusto con autocalibración completa", "Ajustamento robusto com autocalibração completa"}},
    {"Compensazione finale (minimi quadrati)", {"Final adjustment (least squares)", "Compensation finale (moindres carrés)", "Schlussausgleichung (kleinste Quadrate)", "Ajuste final (mínimos cuadrados)", "Ajustamento final (mínimos quadrados)"}},
};

// Built on the first lookup in a language other than Italian (a thread-safe
// one-time initialisation), then only read.
const std::unordered_map<std::string_view, const Row*>& Table() {
  // The map holds views of the keys and pointers to the rows, not copies, so it is valid only
  // because kRows has static storage. The rows consist of literals alone and are initialised at
  // compile time, which means the index can be built even when the first lookup comes from another
  // static initialiser. If building it throws, for lack of memory for example, the static stays
  // uninitialised and the next call tries again.
  static const std::unordered_map<std::string_view, const Row*> table = [] {
    // Filled as a local map because the static one is const and cannot be changed once it exists.
    // That constness also lets later lookups run from several threads without a lock, since a find
    // on a const map changes nothing.
    std::unordered_map<std::string_view, const Row*> t;
    // The loop variable has to be a reference: the address stored is then that of the array
    // element, whereas a copy would leave a pointer to a variable gone after each turn. The view
    // takes the key's length up to its terminating zero. With two rows of the same key, emplace
    // keeps the first and ignores the later one without notice, so a correction added as a second
    // row further down would have no effect.
    for (const Row& row : kRows) t.emplace(row.key, &row);
    // Handing the map over moves or elides it, so the stored row pointers stay as they were; they
    // refer to kRows and not to the map itself.
    return t;
  }();
  // Returned by reference so that a lookup costs one hash and one comparison or so; returning by
  // value would copy an entry per row on each call.
  return table;
}

}  // namespace

// The result is a valid language number from 0 to 5, as the setter lets nothing else in. It can be
// passed directly to ReportTranslate, which does not consult the shared setting by itself.
int ReportLanguage() { return g_language; }
// An unknown number becomes Italian instead of being clamped to the nearest language: 6 gives 0,
// not 5, and -1 gives 0. This keeps the invariant on which the getter and the separator choices
// depend. The call changes FormatDecimal, FormatCount, FormatValueSigma and ReportHtmlLanguage,
// but not ReportTranslate, whose language is an argument.
void SetReportLanguage(int language) { g_language = language >= 0 && language <= 5 ? language : 0; }

// Maps a two-letter code to the number used throughout this code, by plain comparison one after
// the other. It only returns the number and leaves the setting alone, so the caller still has to
// hand the result to SetReportLanguage. There is no error value: an unsupported code cannot be
// told apart from Italian, and a caller that needs to warn about one has to compare the code
// itself.
int ReportLanguageFromCode(const std::string& code) {
  // The match is exact and case-sensitive, with no trimming of a region: "en" gives 1, while "EN"
  // and "en-US" match none of the tests and end as 0. A caller holding a full locale name has to
  // cut it to the lower-case language part first.
  if (code == "en") return 1;
  // The numbers returned here are positions in the table: 2 selects text[1], the second
  // translation of each row. Renumbering a language would shift the words, and would also change
  // the separators, because FormatDecimal and FormatCount test for 1 and 2 directly.
  if (code == "fr") return 2;
  if (code == "de") return 3;
  if (code == "es") return 4;
  // Only the bare "pt" is known here, although ReportHtmlLanguage answers "pt-BR" for the same
  // number. The two functions are not inverses: passing that answer back in would give 0, Italian.
  if (code == "pt") return 5;
  // Italian needs no test of its own: "it" arrives here together with the codes that are not
  // supported.
  return 0;
}

// Gives the language tag for the current setting, in the form used by the lang attribute of an
// HTML page, which lets a browser or a screen reader choose hyphenation and pronunciation. The
// string is a literal, so the caller may keep the pointer and must not free it. It reflects the
// setting at the time of the call, so a later change of language does not alter a tag already
// fetched.
const char* ReportHtmlLanguage() {
  // In the order of the language numbers, with Italian at the front, so it has six entries where a
  // row of the table has five texts. Portuguese carries its region, in line with the Brazilian
  // wording of the table.
  static const char* const codes[] = {"it", "en", "fr", "de", "es", "pt-BR"};
  // The range test mirrors the one in SetReportLanguage and keeps the index inside the array
  // whatever the variable holds. If the list grows, the upper limit has to grow in both places,
  // otherwise the new entry is never reached.
  return codes[g_language >= 0 && g_language <= 5 ? g_language : 0];
}

// Looks a text up and always has an answer: the translation when there is one, otherwise the very
// pointer it was given. For example "Punti" with language 3 returns "Punkte", and with language 0
// returns the argument itself. Because of this fallback the result lives only as long as the
// argument when nothing is found, so a caller that builds the Italian at run time has to keep that
// buffer alive while it uses the result. A missing translation is never reported; it shows only as
// Italian in the page.
const char* ReportTranslate(const char* italian, int language) {
  // Leaves early in three cases. Italian and unknown numbers need no lookup, so an Italian report
  // never builds the index. A null text has to be caught here, because turning a null pointer into
  // the string_view that find expects is undefined; the caller gets the null back. The test also
  // guarantees that language - 1 lies between 0 and 4 further down.
  if (language < 1 || language > 5 || italian == nullptr) return italian;
  // Bound as a reference to the shared index; a plain auto would copy the whole map for a single
  // lookup.
  const auto& table = Table();
  // The pointer is converted to a view, so the comparison is on characters and not on addresses:
  // the same sentence built in a buffer is found as well as a literal. A format has to be looked
  // up before it is filled in, since "12 su 40" is not a key while "%d su %zu" is.
  const auto found = table.find(italian);
  // A text with no row is returned as it came, which also lets names, units or sentences already
  // translated pass through unharmed, provided they do not happen to equal a key.
  if (found == table.end()) return italian;
  // Shifts the language number onto the array, which starts at English: 1 reads text[0] and 5
  // reads text[4]. The early return above makes this index valid.
  const char* text = found->second->text[language - 1];
  // The pointer is tested before it is read, because a row with fewer than five texts has null in
  // the remaining places. Null and empty both fall back to the Italian, so a row can be added
  // before its translations are ready. When the row is a format, the fallback is the key itself,
  // whose conversions are the ones the arguments were written for, so formatting still works.
  return text && *text ? text : italian;
}

// Returns the Italian keys as independent copies in the order of the table, built afresh on each
// call. It reads the array and not the index, so a key present twice appears twice here although
// the lookup would know only the first, and calling it does not cause the index to be built.
// Together with ReportTranslate it allows the table to be walked from outside, for instance to
// compare the conversions of each key with those of its five translations.
std::vector<std::string> ReportTranslationKeys() {
  std::vector<std::string> keys;
  // Each literal is copied into a string of its own, so the caller may sort or change the list
  // without touching the table.
  for (const Row& row : kRows) keys.emplace_back(row.key);
  return keys;
}

// Fills a printf format and returns the result as a string. The arguments are variadic and
// unchecked: each must have exactly the type its conversion names, a size_t for "%zu" and a char
// pointer for "%s", so a std::string has to be passed through c_str(). The decimal separator is
// whatever the C library writes; text for "%s" that comes from FormatDecimal or FormatCount brings
// the separators of the report's language with it. Text taken from users belongs in an argument
// and never in the format, where a percent sign would be read as a conversion.
std::string ReportFormat(const char* format, ...) {
  // Room for 2047 bytes and the closing zero, on the stack, so that calls from different threads
  // do not share it. The limit counts bytes and not letters: an accented letter takes two in
  // UTF-8, so a translated sentence reaches it with fewer letters than an English one. Longer text
  // is cut, so long lists of image names should be joined outside this function and not passed
  // through it.
  char buffer[2048];
  va_list args;
  // Names the last fixed parameter, after which the variable ones begin; a parameter added after
  // format would have to be named here instead.
  va_start(args, format);
  // Never writes past the buffer and closes the text with a zero. The value returned is the length
  // the whole text would have had, not the length stored, and that is why it cannot be used
  // directly as the length of the result.
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  // Closed before the first return, so that both ways out leave the argument list properly ended.
  va_end(args);
  // A negative count means the C library could not format the text, and the content of the buffer
  // is then not to be relied on. The test has to stand before the conversion to size_t: -1 would
  // become the largest value, the minimum would pick 2047, and the result would be whatever the
  // buffer held. The caller gets an empty string and no other sign of the failure.
  if (n < 0) return std::string();
  // Takes the smaller of the wanted and the stored length. A text of 40 bytes gives min(40, 2047)
  // = 40; one of 3000 bytes gives 2047, the part that fitted, without its closing zero. Using the
  // count alone would read beyond the buffer in the second case.
  return std::string(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

std::string FormatDecimal(double value, int decimals) {
  // The asterisk takes the precision from the arguments, an int that has to come before the value.
  // A negative precision counts as none given, and the C library then writes six decimals. The
  // sign survives rounding, so -0.04 with one decimal becomes "-0.0", and a value that is not a
  // number comes out as a word with no point to replace.
  std::string text = ReportFormat("%.*f", decimals, value);
  // English is the only one of the six that keeps the point. Replacing all the points is correct
  // because this conversion writes no grouping marks, so there is at most one. It counts on the C
  // library writing a point, as it does in its default locale.
  if (g_language != 1) std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

// Writes a whole number with its digits grouped in threes: 1234567 becomes "1,234,567" in English,
// "1.234.567" in Italian, German, Spanish and Portuguese, and the same groups with narrow spaces
// in French. Four-digit numbers are grouped too, so 1234 becomes "1.234". Zero gives "0". The sign
// is kept apart from the digits throughout, so that it plays no part in counting the groups.
std::string FormatCount(std::int64_t n) {
  // Kept because the magnitude below loses the sign, which is needed again when the text is
  // started.
  const bool negative = n < 0;
  // Subtracting in unsigned arithmetic gives the magnitude for every input. Negating n itself
  // would overflow for the smallest 64-bit value, whose magnitude, 9223372036854775808, has no
  // signed counterpart; in unsigned arithmetic the subtraction wraps and yields exactly that
  // number. For -5 it computes 0 - (2^64 - 5), which is 5.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  // Contains digits only, without a sign, so its length can be used to count the groups. Zero
  // still gives one digit, so the loop below runs at least once.
  const std::string digits = std::to_string(magnitude);
  // A string and not a single character, because the French separator, the narrow no-break space,
  // takes three bytes in UTF-8; being unbreakable, it keeps a number from being split over two
  // lines. The point is free for grouping in Italian, German, Spanish and Portuguese because
  // FormatDecimal gives them a decimal comma. The two functions have to be changed together, or
  // the same mark could mean both things in one report.
  const char* separator = g_language == 1 ? "," : g_language == 2 ? "\xE2\x80\xAF" : ".";
  // The minus is placed ahead of the grouping. Were it part of the digits, -123 would count as
  // four characters and a separator would follow the sign.
  std::string text = negative ? "-" : "";
  // Walks from the most significant digit, with the index running over the digits alone and not
  // over the text being built, whose length grows faster because of the separators.
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in front of a digit when the digits still to write, this one included, are
    // a multiple of three. With 1234567 that holds at i = 1, where six remain, and at i = 4, where
    // three remain. The test on i is needed for lengths that are themselves multiples of three:
    // without it 123 would begin with a separator.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += separator;
    text += digits[i];
  }
  return text;
}

// Writes a value with its uncertainty, both multiplied by 100, which turns metres into
// centimetres, and with one decimal. A value of 0.1234 with a sigma of 0.0056 gives "12.3 ± 0.6"
// in English and "12,3 ± 0,6" in Italian. No unit is added, so the heading or the sentence around
// it has to name one. Passing figures already in centimetres would make them a hundred times too
// large.
std::string FormatValueSigma(double value, double sigma) {
  // The value is written whatever the sigma is, so an element without an uncertainty still shows
  // its estimate. Scaling comes before rounding: rounding 0.1234 to one decimal first would leave
  // 0.1 and print 10.0 in place of 12.3.
  std::string text = FormatDecimal(value * 100, 1);
  // A sigma of zero, a negative one and one that is not a number all fail this test, and the value
  // then stands alone, so zero can serve to say that no sigma is known. A positive sigma too small
  // for one decimal is still shown: 0.0004 becomes 0.04 and prints as zero. The two escapes are
  // the plus-minus sign in UTF-8; the blank after them also ends the second escape, which would
  // otherwise take in a following hexadecimal digit.
  if (sigma > 0) text += " \xC2\xB1 " + FormatDecimal(sigma * 100, 1);
  return text;
}

// Hands the text to base::HtmlEscape, so the set of characters replaced is decided there and a
// change to it reaches the callers of this function as well. The language setting plays no part.
std::string EscapeXml(const std::string& text) { return base::HtmlEscape(text); }

std::string RampColour(double t) {
  // Red, green and blue of each stop, from 0 to 255. Nine stops make eight intervals, and the 8
  // and the 7 further down come from that: adding or removing a stop means changing both. Signed
  // integers are needed because the difference between neighbours can be negative, as in red from
  // 71 to 59.
  static const int stops[9][3] = {{68, 1, 84},    {71, 44, 122},  {59, 81, 139},  {44, 113, 142}, {33, 144, 141},
                                  {39, 173, 129}, {92, 200, 99},  {170, 220, 50}, {253, 231, 37}};
  // Only a NaN differs from itself. The test has to come before the clamp, which works by
  // comparisons that are all false for a NaN and so would let it through; converting it to an
  // integer index afterwards would be undefined.
  if (!(t == t)) t = 0;  // not a number: the bottom of the ramp
  // Values beyond the range take the colour of the nearer end, infinities included: -0.2 is drawn
  // as 0 and 1.7 as 1. The index computed next depends on this, since a negative or large number
  // would read outside the table.
  t = std::clamp(t, 0.0, 1.0);
  // Places the value on a scale where each whole number is a stop: 0.3125 becomes 2.5, half way
  // between the third stop and the fourth.
  const double s = 8 * t;
  // The lower stop of the interval. The limit of 7 matters only when t is 1: s is then 8, and
  // stops[i + 1] would lie past the last row.
  const int i = std::min(static_cast<int>(s), 7);
  // The share of the way to the next stop, from 0 up to 1. It reaches 1 only at the top of the
  // ramp, where the index was held at 7, so the last stop is hit exactly: 8 - 7 = 1.
  const double f = s - i;
  int c[3];
  // Each channel is interpolated alone and cut to a whole number, not rounded. For t = 0.3125 the
  // index is 2 and the fraction 0.5: red is 59 - 7.5 = 51.5, stored as 51, green is 81 + 16 = 97,
  // and blue is 139 + 1.5 = 140.5, stored as 140. The result lies between two stops, so it stays
  // within 0 to 255.
  for (int k = 0; k < 3; ++k) c[k] = static_cast<int>(stops[i][k] + (stops[i + 1][k] - stops[i][k]) * f);
  // Two digits with a leading zero for each channel keep the text at seven characters: a green of
  // 1 has to appear as "01", or the colour would be malformed. The three values of the example
  // above give "#33618c".
  return ReportFormat("#%02x%02x%02x", c[0], c[1], c[2]);
}

}  // namespace lumetra::at
