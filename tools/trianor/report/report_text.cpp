#include "tools/trianor/report/report_text.h"

#include "base/text.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <unordered_map>

namespace lumetra::at {

namespace {

int g_language = 0;

// One row: the Italian key, then English, French, German, Spanish, Portuguese.
// An empty text in a language keeps the Italian one.
struct Row {
  const char* key;
  const char* text[5];
};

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
    {"osservazioni", {"observations", "observations", "Beobachtungen", "observaciones", "observações"}},
    {"residuo immagine [px]", {"image residual [px]", "résidu image [px]", "Bildresiduum [px]", "residuo de imagen [px]", "resíduo de imagem [px]"}},
    {"Est", {"East", "Est", "Ost", "Este", "Leste"}},
    {"Nord", {"North", "Nord", "Nord", "Norte", "Norte"}},
    {"Quota", {"Height", "Hauteur", "Höhe", "Altura", "Altura"}},
    {"Rapporto di aerotriangolazione Lumetra, generato il %s. Immagini: `%s`. Sistema di riferimento di uscita: **%s**.",
     {"Lumetra aerial triangulation report, generated on %s. Images: `%s`. Output coordinate system: **%s**.",
      "Rapport d'aérotriangulation Lumetra, généré le %s. Images : `%s`. Système de coordonnées de sortie : **%s**.",
      "Lumetra-Aerotriangulationsbericht, erstellt am %s. Bilder: `%s`. Ausgabe-Koordinatensystem: **%s**.",
      "Informe de aerotriangulación de Lumetra, generado el %s. Imágenes: `%s`. Sistema de referencia de salida: **%s**.",
      "Relatório de aerotriangulação do Lumetra, gerado em %s. Imagens: `%s`. Sistema de referência de saída: **%s**."}},
    {"Sintesi", {"Summary", "Synthèse", "Übersicht", "Resumen", "Resumo"}},
    {"Orientate %d immagini su %zu.", {"%d of %zu images oriented.", "%d images orientées sur %zu.", "%d von %zu Bildern orientiert.", "%d imágenes orientadas de %zu.", "%d imagens orientadas de %zu."}},
    {"Voce", {"Item", "Élément", "Größe", "Elemento", "Item"}},
    {"Valore", {"Value", "Valeur", "Wert", "Valor", "Valor"}},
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
    {"Posizioni GNSS", {"GNSS positions", "Positions GNSS", "GNSS-Positionen", "Posiciones GNSS", "Posições GNSS"}},
    {"%d RTK fisso, %d RTK float, %d GNSS singolo, %d da file, %d senza indicazione, %d dalla vaviziziveruvzione delle immagini",
     {"%d RTK fixed, %d RTK float, %d standalone GNSS, %d from file, %d unspecified, %d from the georeference of the images",
      "%d RTK fixe, %d RTK flottant, %d GNSS autonome, %d depuis fichier, %d non précisé, %d depuis le géoréférencement des images",
      "%d RTK fixiert, %d RTK float, %d GNSS autonom, %d aus Datei, %d ohne Angabe, %d aus der Georeferenzierung der Bilder",
      "%d RTK fijo, %d RTK flotante, %d GNSS autónomo, %d de archivo, %d sin indicación, %d de la georreferenciación de las imágenes",
      "%d RTK fixo, %d RTK flutuante, %d GNSS autônomo, %d de arquivo, %d sem indicação, %d do georreferenciamento das imagens"}},
    {"Sigma a priori: GNSS (plan., quota)", {"A-priori sigma: GNSS (plan, height)", "Sigma a priori : GNSS (plan., hauteur)", "A-priori-Sigma: GNSS (Lage, Höhe)", "Sigma a priori: GNSS (plan., altura)", "Sigma a priori: GNSS (plan., altura)"}},
    {"RMS residui GNSS (Est, Nord, Quota)", {"RMS of GNSS residuals (East, North, Height)", "RMS des résidus GNSS (Est, Nord, Hauteur)", "RMS der GNSS-Residuen (Ost, Nord, Höhe)", "RMS de residuos GNSS (Este, Norte, Altura)", "RMS dos resíduos GNSS (Leste, Norte, Altura)"}},
    {"Punti d'appoggio / di controllo", {"Control / check points", "Points d'appui / de contrôle", "Pass- / Kontrollpunkte", "Puntos de apoyo / de control", "Pontos de apoio / de controle"}},
    {"Tempo totale", {"Total time", "Temps total", "Gesamtzeit", "Tiempo total", "Tempo total"}},
    {"Aerotriangolazione - ", {"Aerial triangulation - ", "Aérotriangulation - ", "Aerotriangulation - ", "Aerotriangulación - ", "Aerotriangulação - "}},
    {"Il blocco rispetta tutte le soglie.", {"The block meets every threshold.", "Le bloc respecte tous les seuils.", "Der Block hält alle Schwellen ein.", "El bloque cumple todos los umbrales.", "O bloco respeita todos os limites."}},
    {"Da affrontare", {"To address", "À traiter", "Zu beheben", "A resolver", "A resolver"}},
    {"Per migliorare ancora", {"To improve further", "Pour améliorer encore", "Weiter zu verbessern", "Para mejorar aún", "Para melhorar ainda"}},
    {"Messaggi dell'elaborazione", {"Processing messages", "Messages du traitement", "Meldungen der Verarbeitung", "Mensajes del procesamiento", "Mensagens do processamento"}},
    {"%s immagini su %s non agganciate al blocco: %s", {"%s of %s images not joined to the block: %s", "", "", "", ""}},
    {"RMS dei residui immagine %s px (oltre %s px)", {"RMS of the image residuals %s px (above %s px)", "", "", "", ""}},
    {"sigma zero %s fuori dall'intervallo 0,6-1,6: i pesi a priori non sono coerenti con i residui",
     {"sigma zero %s outside 0.6-1.6: the a-priori weights do not match the residuals",
      "sigma zéro %s hors de l'intervalle 0,6-1,6 : les poids a priori ne correspondent pas aux résidus",
      "Sigma null %s außerhalb von 0,6-1,6: die A-priori-Gewichte passen nicht zu den Residuen",
      "sigma cero %s fuera del intervalo 0,6-1,6: los pesos a priori no concuerdan con los residuos",
      "sigma zero %s fora do intervalo 0,6-1,6: os pesos a priori não são coerentes com os resíduos"}},
    {"%s immagini con meno di 100 osservazioni: %s", {"%s images with fewer than 100 observations: %s", "", "", "", ""}},
    {"posizioni RTK fisse con residui planimetrici di %s cm (oltre 10 cm): offset dell'antenna, ritardo di sincronizzazione o fix non affidabili",
     {"RTK fixed positions with horizontal residuals of %s cm (above 10 cm): antenna offset, synchronisation delay or unreliable fixes", "", "", "", ""}},
    {"residui GNSS planimetrici di %s m: posizioni GNSS poco affidabili", {"horizontal GNSS residuals of %s m: unreliable GNSS positions", "", "", "", ""}},
    {"RMS dei punti di controllo %s cm (%s GSD)", {"RMS of the check points %s cm (%s GSD)", "", "", "", ""}},
    {"RMS dei punti d'appoggio %s cm (%s GSD)", {"RMS of the control points %s cm (%s GSD)", "", "", "", ""}},
    {"%s punti su %s senza almeno due misure sulle immagini, non usati: %s", {"%s of %s points without at least two image measurements, not used: %s", "", "", "", ""}},
    {"con punti d'appoggio o di controllo l'accuratezza assoluta si verifica sul terreno: ora poggia sul GNSS di bordo",
     {"with control or check points the absolute accuracy is verified on the ground: now it rests on the on-board GNSS", "", "", "", ""}},
    {"blocco libero, senza GNSS né punti d'appoggio: posizione, orientamento e scala sono arbitrari, le grandezze in metri del rapporto sono in unità del blocco",
     {"free block, without GNSS or control points: position, orientation and scale are arbitrary, the report's lengths in metres are in block units", "", "", "", ""}},
    {"Il blocco", {"The block", "Le bloc", "Der Block", "El bloque", "O bloco"}},
    {"Centri di presa colorati per RMS dei residui immagine; frecce: residuo GNSS planimetrico (stima meno GNSS), in scala esagerata; in grigio i punti di legame.",
     {"Projection centres coloured by the RMS of the image residuals; arrows: horizontal GNSS residual (estimate minus GNSS), exaggerated; tie points in grey.", "", "", "", ""}},
    {"Numero di immagini che vedono ogni cella del terreno (alla quota mediana dei punti di legame).",
     {"Number of images that see each ground cell (at the median height of the tie points).", "", "", "", ""}},
    {"Immagini per cella", {"Images per cell", "Images par cellule", "Bilder je Zelle", "Imágenes por celda", "Imagens por célula"}},
    {"Quota dell'area", {"Share of the area", "Part de la zone", "Flächenanteil", "Parte del área", "Parcela da área"}},
    {"11 o più", {"11 or more", "11 ou plus", "11 oder mehr", "11 o más", "11 ou mais"}},
    {"Fase", {"Phase", "Phase", "Phase", "Fase", "Fase"}},
    {"Numero", {"Number", "Nombre", "Anzahl", "Número", "Número"}},
    {"Punti estratti (SIFT)", {"Points extracted (SIFT)", "Points extraits (SIFT)", "Extrahierte Punkte (SIFT)", "Puntos extraídos (SIFT)", "Pontos extraídos (SIFT)"}},
    {"Coppie candidate", {"Candidate pairs", "Paires candidates", "Kandidatenpaare", "Pares candidatos", "Pares candidatos"}},
    {"Coppie verificate", {"Verified pairs", "Paires vérifiées", "Geprüfte Paare", "Pares verificados", "Pares verificados"}},
    {"Corrispondenze verificate per coppia (media)", {"Verified correspondences per pair (mean)", "", "", "", ""}},
    {"Tracce costruite", {"Tracks built", "Traces construites", "Gebildete Spuren", "Trazas construidas", "Trilhas construídas"}},
    {"Punti nella compensazione finale", {"Points in the final adjustment", "", "", "", ""}},
    {"Molteplicità dei punti di legame: in quante immagini è misurato ogni punto.", {"Multiplicity of the tie points: in how many images each point is measured.", "", "", "", ""}},
    {"Compensazione", {"Adjustment", "Compensation", "Ausgleichung", "Ajuste", "Ajustamento"}},
    {"Orientamento iniziale incrementale: %d immagini dalla coppia %s, %d compensazioni intermedie.", {"Incremental first orientation: %d images from the pair %s, %d intermediate adjustments.", "", "", "", ""}},
    {"Riferimento: nessuno (blocco libero, datum minimo sulla coppia di partenza).", {"Reference: none (free block, minimal datum on the starting pair).", "", "", "", ""}},
    {"Riferimento: similitudine su %s (%d punti, RMS %s m, scala %s).", {"Reference: similarity on %s (%d points, RMS %s m, scale %s).", "", "", "", ""}},
    {"punti d'appoggio", {"control points", "points d'appui", "Passpunkte", "puntos de apoyo", "pontos de apoio"}},
    {"GNSS", {"GNSS", "GNSS", "GNSS", "GNSS", "GNSS"}},
    {"%d immagini deboli orientate dopo la similitudine: rotazione dalla coppia verificata, centro dal GNSS.", {"%d weak images oriented after the similarity: rotation from the verified pair, centre from the GNSS.", "", "", "", ""}},
    {"Il metodo con GNSS non ha orientato il blocco: si è passati all'incrementale.", {"The GNSS method did not orient the block: the incremental method took over.", "", "", "", ""}},
    {"Orientamento iniziale: %d immagini da %d coppie (%d scartate), errore RMS delle rotazioni relative %s°, allineamento al GNSS su %d basi con errore RMS %s°.",
     {"First orientation: %d images from %d pairs (%d rejected), RMS error of the relative rotations %s°, alignment to the GNSS on %d bases with RMS error %s°.", "", "", "", ""}},
    {"Recupero delle immagini lasciate fuori dal primo orientamento: %d recuperate su %d provate (%d in gruppi orientati da soli e messi sul loro GNSS, %d dal GNSS e %d dai punti d'appoggio con i punti di legame cercati dove devono cadere, %d sui soli punti d'appoggio).",
     {"Recovery of the images left out of the first orientation: %d recovered of %d tried (%d in groups oriented on their own and placed on their GNSS, %d from the GNSS and %d from the control points with tie points searched where they must fall, %d on control points alone).", "", "", "", ""}},
    {"Orientate sui soli punti d'appoggio, senza punti di legame (da controllare nello stereo): %s.", {"Oriented on control points alone, without tie points (check them in the stereo): %s.", "", "", "", ""}},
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
    {"RMS dei residui per immagine, nell'ordine dei file: un salto isola un'immagine o una strisciata.", {"RMS of the residuals per image, in file order: a jump singles out an image or a strip.", "", "", "", ""}},
    {"Residui GNSS per immagine (stima meno GNSS). RMS: Est %s, Nord %s, Quota %s cm; massimo %s cm.", {"GNSS residuals per image (estimate minus GNSS). RMS: East %s, North %s, Height %s cm; largest %s cm.", "", "", "", ""}},
    {"Modelli sistematici", {"Systematic models", "Modèles systématiques", "Systematische Modelle", "Modelos sistemáticos", "Modelos sistemáticos"}},
    {"Camera", {"Camera", "Caméra", "Kamera", "Cámara", "Câmera"}},
    {"Asse", {"Axis", "Axe", "Achse", "Eje", "Eixo"}},
    {"Braccio di leva [cm]", {"Lever arm [cm]", "Bras de levier [cm]", "Hebelarm [cm]", "Brazo de palanca [cm]", "Braço de alavanca [cm]"}},
    {"Boresight [°]", {"Boresight [°]", "Boresight [°]", "Boresight [°]", "Boresight [°]", "Boresight [°]"}},
    {"Strisciata", {"Strip", "Bande", "Streifen", "Pasada", "Faixa"}},
    {"Immagini", {"Images", "Images", "Bilder", "Imágenes", "Imagens"}},
    {"Da - a", {"From - to", "De - à", "Von - bis", "De - a", "De - a"}},
    {"dQ [cm]", {"dH [cm]", "dH [cm]", "dH [cm]", "dH [cm]", "dH [cm]"}},
    {"deriva E [cm]", {"drift E [cm]", "dérive E [cm]", "Drift E [cm]", "deriva E [cm]", "deriva E [cm]"}},
    {"deriva N [cm]", {"drift N [cm]", "dérive N [cm]", "Drift N [cm]", "deriva N [cm]", "deriva N [cm]"}},
    {"deriva Q [cm]", {"drift H [cm]", "dérive H [cm]", "Drift H [cm]", "deriva A [cm]", "deriva A [cm]"}},
    {"Camere", {"Cameras", "Caméras", "Kameras", "Cámaras", "Câmeras"}},
    {", pixel ", {", pixel ", ", pixel ", ", Pixel ", ", píxel ", ", pixel "}},
    {"%d immagini, %d x %d px%s.", {"%d images, %d x %d px%s.", "%d images, %d x %d px%s.", "%d Bilder, %d x %d px%s.", "%d imágenes, %d x %d px%s.", "%d imagens, %d x %d px%s."}},
    {"Parametro", {"Parameter", "Paramètre", "Parameter", "Parámetro", "Parâmetro"}},
    {"Iniziale", {"Initial", "Initial", "Anfang", "Inicial", "Inicial"}},
    {"Finale", {"Final", "Final", "Ende", "Final", "Final"}},
    {"Unità", {"Unit", "Unité", "Einheit", "Unidad", "Unidade"}},
    {"Correlazioni tra i parametri (in grassetto oltre 0,9)", {"Correlations between the parameters (bold above 0.9)", "Corrélations entre les paramètres (en gras au-delà de 0,9)", "Korrelationen der Parameter (fett über 0,9)", "Correlaciones entre los parámetros (en negrita por encima de 0,9)", "Correlações entre os parâmetros (em negrito acima de 0,9)"}},
    {"Residuo medio per zona del sensore: frecce ordinate indicano un errore sistematico non modellato.", {"Mean residual per sensor zone: ordered arrows point to an unmodelled systematic error.", "", "", "", ""}},
    {"Distorsione radiale stimata.", {"Estimated radial distortion.", "Distorsion radiale estimée.", "Geschätzte radiale Verzeichnung.", "Distorsión radial estimada.", "Distorção radial estimada."}},
    {"Punti d'appoggio e di controllo", {"Control and check points", "Points d'appui et de contrôle", "Pass- und Kontrollpunkte", "Puntos de apoyo y de control", "Pontos de apoio e de controle"}},
    {"Punto", {"Point", "Point", "Punkt", "Punto", "Ponto"}},
    {"Tipo", {"Type", "Type", "Typ", "Tipo", "Tipo"}},
    {"controllo", {"check", "contrôle", "Kontrolle", "control", "controle"}},
    {"appoggio", {"control", "appui", "Passpunkt", "apoyo", "apoio"}},
    {"RMS E [cm]", {"RMS E [cm]", "RMS E [cm]", "RMS O [cm]", "RMS E [cm]", "RMS L [cm]"}},
    {"RMS N [cm]", {"RMS N [cm]", "RMS N [cm]", "RMS N [cm]", "RMS N [cm]", "RMS N [cm]"}},
    {"RMS Q [cm]", {"RMS H [cm]", "RMS H [cm]", "RMS H [cm]", "RMS A [cm]", "RMS A [cm]"}},
    {"verifica incrociata", {"cross-validation", "validation croisée", "Kreuzvalidierung", "validación cruzada", "validação cruzada"}},
    {"Verifica incrociata", {"Cross-validation", "Validation croisée", "Kreuzvalidierung", "Validación cruzada", "Validação cruzada"}},
    {"Orientamenti esterni", {"Exterior orientations", "Orientations externes", "Äußere Orientierungen", "Orientaciones externas", "Orientações exteriores"}},
    {"Tabella delle %zu immagini orientate", {"Table of the %zu oriented images", "Tableau des %zu images orientées", "Tabelle der %zu orientierten Bilder", "Tabla de las %zu imágenes orientadas", "Tabela das %zu imagens orientadas"}},
    {"Immagine", {"Image", "Image", "Bild", "Imagen", "Imagem"}},
    {"Est [m]", {"East [m]", "Est [m]", "Ost [m]", "Este [m]", "Leste [m]"}},
    {"Nord [m]", {"North [m]", "Nord [m]", "Nord [m]", "Norte [m]", "Norte [m]"}},
    {"Quota [m]", {"Height [m]", "Hauteur [m]", "Höhe [m]", "Altura [m]", "Altura [m]"}},
    {"σQ [cm]", {"σH [cm]", "σH [cm]", "σH [cm]", "σA [cm]", "σA [cm]"}},
    {"Oss.", {"Obs.", "Obs.", "Beob.", "Obs.", "Obs."}},
    {"GNSS dQ [cm]", {"GNSS dH [cm]", "GNSS dH [cm]", "GNSS dH [cm]", "GNSS dA [cm]", "GNSS dA [cm]"}},
    {"Elaborazione", {"Processing", "Traitement", "Verarbeitung", "Procesamiento", "Processamento"}},
    {"Origine del sistema locale: lat %.7f°, lon %.7f°, h %.2f m. Le quote restano nel riferimento del GNSS di ingresso. File: `colmap/` (modello COLMAP, apribile come progetto Lumetra), `orientations_opk.txt`, `calibration.txt`.",
     {"Origin of the local system: lat %.7f°, lon %.7f°, h %.2f m. Heights stay in the reference of the input GNSS. Files: `colmap/` (COLMAP model, opens as a Lumetra project), `orientations_opk.txt`, `calibration.txt`.", "", "", "", ""}},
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
    {"Giudizio", {"Verdict", "Verdict", "Bewertung", "Valoración", "Avaliação"}},
    {"Buono", {"Good", "Bon", "Gut", "Bueno", "Bom"}},
    {"Da controllare", {"To check", "À vérifier", "Zu prüfen", "A revisar", "A verificar"}},
    {"Problema", {"Problem", "Problème", "Problem", "Problema", "Problema"}},
    {"non convergente", {"not converged", "non convergé", "nicht konvergiert", "no convergido", "não convergido"}},
};

const std::unordered_map<std::string, const Row*>& Table() {
  static const std::unordered_map<std::string, const Row*> table = [] {
    std::unordered_map<std::string, const Row*> t;
    for (const Row& row : kRows) t.emplace(row.key, &row);
    return t;
  }();
  return table;
}

}  // namespace

int ReportLanguage() { return g_language; }
void SetReportLanguage(int language) { g_language = language >= 0 && language <= 5 ? language : 0; }

int ReportLanguageFromCode(const std::string& code) {
  if (code == "en") return 1;
  if (code == "fr") return 2;
  if (code == "de") return 3;
  if (code == "es") return 4;
  if (code == "pt") return 5;
  return 0;
}

const char* ReportHtmlLanguage() {
  static const char* const codes[] = {"it", "en", "fr", "de", "es", "pt-BR"};
  return codes[g_language >= 0 && g_language <= 5 ? g_language : 0];
}

std::string ReportTranslate(const std::string& italian) {
  if (g_language <= 0 || g_language > 5) return italian;
  const auto& table = Table();
  const auto found = table.find(italian);
  if (found == table.end()) return italian;
  const char* text = found->second->text[g_language - 1];
  return text && *text ? std::string(text) : italian;
}

std::string ReportFormat(const char* format, ...) {
  char buffer[2048];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return std::string();
  return std::string(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

std::string FormatDecimal(double value, int decimals) {
  std::string text = ReportFormat("%.*f", decimals, value);
  if (g_language != 1) std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

std::string FormatCount(std::int64_t n) {
  const bool negative = n < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  const std::string digits = std::to_string(magnitude);
  const char* separator = g_language == 1 ? "," : g_language == 2 ? "\xE2\x80\xAF" : ".";
  std::string text = negative ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += separator;
    text += digits[i];
  }
  return text;
}

std::string FormatValueSigma(double value, double sigma) {
  std::string text = FormatDecimal(value * 100, 1);
  if (sigma > 0) text += " \xC2\xB1 " + FormatDecimal(sigma * 100, 1);
  return text;
}

std::string EscapeXml(const std::string& text) { return base::HtmlEscape(text); }

std::string RampColour(double t) {
  static const int stops[9][3] = {{68, 1, 84},    {71, 44, 122},  {59, 81, 139},  {44, 113, 142}, {33, 144, 141},
                                  {39, 173, 129}, {92, 200, 99},  {170, 220, 50}, {253, 231, 37}};
  if (!(t == t)) t = 0;  // not a number: the bottom of the ramp
  t = std::clamp(t, 0.0, 1.0);
  const double s = 8 * t;
  const int i = std::min(static_cast<int>(s), 7);
  const double f = s - i;
  int c[3];
  for (int k = 0; k < 3; ++k) c[k] = static_cast<int>(stops[i][k] + (stops[i + 1][k] - stops[i][k]) * f);
  return ReportFormat("#%02x%02x%02x", c[0], c[1], c[2]);
}

}  // namespace lumetra::at
