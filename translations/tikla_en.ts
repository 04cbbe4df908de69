<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>EIdSocketError</name>
    <message>
        <source>Tuntematon verkkovirhe.</source>
        <translation>Unknown network error.</translation>
    </message>
    <message>
        <source>Edellinen verkkotoiminto on vielä kesken.</source>
        <translation>The previous network operation is still in progress.</translation>
    </message>
    <message>
        <source>Verkkotoimintoa ei voi tehdä yhteyden nykyisessä tilassa.</source>
        <translation>The network operation is not possible in the connection&apos;s current state.</translation>
    </message>
    <message>
        <source>Välityspalvelin vaatii tunnistautumisen.</source>
        <translation>The proxy server requires authentication.</translation>
    </message>
    <message>
        <source>Välityspalvelin ei ottanut yhteyttä vastaan.</source>
        <translation>The proxy server refused the connection.</translation>
    </message>
    <message>
        <source>Välityspalvelin katkaisi yhteyden.</source>
        <translation>The proxy server closed the connection.</translation>
    </message>
    <message>
        <source>Välityspalvelin ei vastannut ajoissa.</source>
        <translation>The proxy server did not answer in time.</translation>
    </message>
    <message>
        <source>Välityspalvelinta ei löytynyt.</source>
        <translation>The proxy server was not found.</translation>
    </message>
    <message>
        <source>Välityspalvelimen vastaus oli virheellinen.</source>
        <translation>The proxy server&apos;s answer was invalid.</translation>
    </message>
    <message>
        <source>Suojatun yhteyden muodostaminen epäonnistui.</source>
        <translation>The secure connection could not be established.</translation>
    </message>
    <message>
        <source>Palvelimen varmenne ei ole luotettu.</source>
        <translation>The server&apos;s certificate is not trusted.</translation>
    </message>
    <message>
        <source>Palvelimen varmenne on annettu eri nimelle kuin palvelimen osoite.</source>
        <translation>The server&apos;s certificate was issued for a name other than the server&apos;s address.</translation>
    </message>
    <message>
        <source>Palvelimen varmenne ei ole voimassa.</source>
        <translation>The server&apos;s certificate is not valid now.</translation>
    </message>
    <message>
        <source>Palvelimen varmenne on peruttu.</source>
        <translation>The server&apos;s certificate has been revoked.</translation>
    </message>
    <message>
        <source>Suojatun yhteyden salauksessa tapahtui sisäinen virhe.</source>
        <translation>An internal error occurred in the encryption of the secure connection.</translation>
    </message>
    <message>
        <source>Suojatun yhteyden asetukset ovat virheelliset.</source>
        <translation>The settings of the secure connection are invalid.</translation>
    </message>
</context>
<context>
    <name>EViloConnection</name>
    <message>
        <source>Ei yhteyttä VILO palvelimeen. Yritä hetken kuluttua uudelleen.</source>
        <translation>No connection to the VILO server. Try again in a moment.</translation>
    </message>
    <message>
        <source>Ei yhteyttä VILO palvelimeen (virhe: %1). Yritä hetken kuluttua uudelleen.</source>
        <translation>No connection to the VILO server (error: %1). Try again in a moment.</translation>
    </message>
</context>
<context>
    <name>EViloProxyError</name>
    <message>
        <source>Ei yhteyttä välityspalvelimeen.</source>
        <translation>No connection to the proxy server.</translation>
    </message>
    <message>
        <source>Ei yhteyttä välityspalvelimeen (virhe: %1).</source>
        <translation>No connection to the proxy server (error: %1).</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Tyyliä &apos;%1&apos; ei löydy.</source>
        <translation>Style &apos;%1&apos; not found.</translation>
    </message>
</context>
<context>
    <name>TAbout</name>
    <message>
        <source>Tietoja ohjelmasta</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Tikla Etäleimaus</source>
        <translation>Tikla Time Clock</translation>
    </message>
</context>
<context>
    <name>TClientDataSet</name>
    <message>
        <source>Field &apos;%1&apos; cannot be modified.</source>
        <translation>Field &apos;%1&apos; cannot be modified.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid %2 value for field &apos;%3&apos;.</source>
        <translation>&apos;%1&apos; is not a valid %2 value for field &apos;%3&apos;.</translation>
    </message>
    <message>
        <source>Field &apos;%1&apos; must have a value.</source>
        <translation>Field &apos;%1&apos; must have a value.</translation>
    </message>
</context>
<context>
    <name>TDBModule</name>
    <message>
        <source>Ei syykoodia</source>
        <translation>No reason code</translation>
    </message>
    <message>
        <source>Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen.</source>
        <translation>No connection to the server. Try again in a moment.</translation>
    </message>
    <message>
        <source>Käyttö estetty: Kohdennus valmistunut tai se ei ole enää käytössä.</source>
        <translation>Not allowed: the allocation is done or no longer in use.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; ei ole kelvollinen porttinumero.</source>
        <translation>&apos;%1&apos; is not a valid port number.</translation>
    </message>
    <message>
        <source>Kansiota %1 ei voi luoda.</source>
        <translation>Cannot create the folder %1.</translation>
    </message>
    <message>
        <source>Asetustiedostoa %1 ei voi lukea: %2</source>
        <translation>Cannot read the settings file %1: %2</translation>
    </message>
    <message>
        <source>Asetustiedostoa %1 ei voi tallentaa: %2</source>
        <translation>Cannot save the settings file %1: %2</translation>
    </message>
    <message>
        <source>Palveluun kirjautuminen ei ole mahdollista.</source>
        <translation>Logging in to the service is not possible.</translation>
    </message>
    <message>
        <source>Tarvittaessa ota yhteyttä organisaatiosi pääkäyttäjään.</source>
        <translation>If needed, contact your organisation&apos;s administrator.</translation>
    </message>
    <message>
        <source>Raportin lataus epäonnistui.</source>
        <translation>The report download failed.</translation>
    </message>
    <message>
        <source>Raporttitiedostoa ei voi luoda: %1</source>
        <translation>Cannot create the report file: %1</translation>
    </message>
    <message>
        <source>Raporttitiedostoa ei voi kirjoittaa: %1</source>
        <translation>Cannot write the report file: %1</translation>
    </message>
    <message>
        <source>Raporttia luodaan...</source>
        <translation>Creating the report...</translation>
    </message>
    <message>
        <source>Raportti luotu.</source>
        <translation>Report created.</translation>
    </message>
    <message>
        <source>Raporttia ladataan...</source>
        <translation>Downloading the report...</translation>
    </message>
    <message>
        <source>Ladattu %1</source>
        <translation>Downloaded %1</translation>
    </message>
    <message>
        <source>Raportti ladattu.</source>
        <translation>Report downloaded.</translation>
    </message>
    <message>
        <source>Tallennetaan raporttia...</source>
        <translation>Saving the report...</translation>
    </message>
    <message>
        <source>Raportti tallennettu.</source>
        <translation>Report saved.</translation>
    </message>
    <message>
        <source>Raporttitiedostoa %1 ei voi kirjoittaa: %2</source>
        <translation>Cannot write the report file %1: %2</translation>
    </message>
    <message>
        <source>Tuntematon palkkalaji.</source>
        <translation>Unknown salary type.</translation>
    </message>
    <message>
        <source>%1 ei ole kelvollinen määrä.</source>
        <translation>%1 is not a valid amount.</translation>
    </message>
    <message>
        <source>%1 on liian suuri määrä.</source>
        <translation>%1 is too large an amount.</translation>
    </message>
    <message>
        <source>Määrä ei voi olla negatiivinen.</source>
        <translation>The amount cannot be negative.</translation>
    </message>
    <message>
        <source>Aikamäärä ei voi olla negatiivinen.</source>
        <translation>The duration cannot be negative.</translation>
    </message>
    <message>
        <source>%1 ei ole kelvollinen aikamäärä.</source>
        <translation>%1 is not a valid duration.</translation>
    </message>
    <message>
        <source>Tuntien täytyy olla väliltä 0-99.</source>
        <translation>The hours must be between 0 and 99.</translation>
    </message>
    <message>
        <source>Minuuttien täytyy olla väliltä 0-59.</source>
        <translation>The minutes must be between 0 and 59.</translation>
    </message>
    <message>
        <source>%1 on liian suuri aikamäärä.</source>
        <translation>%1 is too long a duration.</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Tikla Etäleimaus</source>
        <translation>Tikla Time Clock</translation>
    </message>
    <message>
        <source>Asetustiedostoa %1 ei voi lukea: %2</source>
        <translation>Cannot read the settings file %1: %2</translation>
    </message>
    <message>
        <source>Asetustiedostoon %1 ei voi kirjoittaa: %2</source>
        <translation>Cannot write the settings file %1: %2</translation>
    </message>
    <message>
        <source>Leimausten muokkaus</source>
        <translation>Edit stamps</translation>
    </message>
    <message>
        <source>Työaikaraportti</source>
        <translation>Work-time report</translation>
    </message>
    <message>
        <source>Tulevat poissaolot</source>
        <translation>Upcoming absences</translation>
    </message>
    <message>
        <source>Lisää palkkatapahtuma</source>
        <translation>Add salary event</translation>
    </message>
    <message>
        <source>Viesti läsnäolotauluun</source>
        <translation>Board message</translation>
    </message>
    <message>
        <source>Työvuorolista</source>
        <translation>Shift list</translation>
    </message>
    <message>
        <source>Ilmoita poissaolo</source>
        <translation>Report absence</translation>
    </message>
    <message>
        <source>Ohjelman asetukset</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Lopeta</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Kirjaudu ulos</source>
        <translation>Log out</translation>
    </message>
    <message>
        <source>Tietoja ohjelmasta</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Avaa käyttöohjeet</source>
        <translation>Open user guide</translation>
    </message>
    <message>
        <source>Päivitä ohjelma</source>
        <translation>Update program</translation>
    </message>
    <message>
        <source>TALLENNA</source>
        <translation>SAVE</translation>
    </message>
    <message>
        <source>LOPETA KOHDENNUS</source>
        <translation>END ALLOCATION</translation>
    </message>
    <message>
        <source>KOHDENNUS VALMIS</source>
        <translation>ALLOCATION DONE</translation>
    </message>
    <message>
        <source>Ohjelmisto päivitys|Päivitys ladattavissa</source>
        <translation>Software update|An update is available</translation>
    </message>
    <message>
        <source>Toiminnot</source>
        <translation>Actions</translation>
    </message>
    <message>
        <source>TIEDOT</source>
        <translation>DETAILS</translation>
    </message>
    <message>
        <source>Nimi:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Saldo:</source>
        <translation>Balance:</translation>
    </message>
    <message>
        <source>Päivän saldo:</source>
        <translation>Today&apos;s balance:</translation>
    </message>
    <message>
        <source>Päivää jäljellä:</source>
        <translation>Left today:</translation>
    </message>
    <message>
        <source>Työaikapankki:</source>
        <translation>Work-time bank:</translation>
    </message>
    <message>
        <source>Työaikapankki|Työaikapankin saldo</source>
        <translation>Work-time bank|Balance of the work-time bank</translation>
    </message>
    <message>
        <source>Päivitä</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Yhdistä</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Päivitä|Päivitä tiedot palvelimelta</source>
        <translation>Refresh|Refresh the figures from the server</translation>
    </message>
    <message>
        <source>TYÖAIKA</source>
        <translation>WORK TIME</translation>
    </message>
    <message>
        <source>Valitse syykoodi</source>
        <translation>Choose a reason code</translation>
    </message>
    <message>
        <source>Syykoodi|Valitse syykoodi</source>
        <translation>Reason code|Choose a reason code</translation>
    </message>
    <message>
        <source>Kaksoiskoodi|Valitse kaksoiskoodi</source>
        <translation>Double code|Choose a double code</translation>
    </message>
    <message>
        <source>Paluuaika|Valitse päivämäärä</source>
        <translation>Return time|Choose the date</translation>
    </message>
    <message>
        <source>Paluuaika</source>
        <translation>Return time</translation>
    </message>
    <message>
        <source>Paluuaika|Valitse kellonaika</source>
        <translation>Return time|Choose the time</translation>
    </message>
    <message>
        <source>LEIMAA</source>
        <translation>STAMP</translation>
    </message>
    <message>
        <source>Leimaa|Tallenna työaikaleimaus</source>
        <translation>Stamp|Save a work-time stamp</translation>
    </message>
    <message>
        <source>Syykoodi:</source>
        <translation>Reason code:</translation>
    </message>
    <message>
        <source>Kaksoiskoodi:</source>
        <translation>Double code:</translation>
    </message>
    <message>
        <source>Paluuaika:</source>
        <translation>Return time:</translation>
    </message>
    <message>
        <source>KOHDENNUS</source>
        <translation>ALLOCATION</translation>
    </message>
    <message>
        <source>Valitse kohdennus</source>
        <translation>Choose a target</translation>
    </message>
    <message>
        <source>Kohdennus|Valitse kohdennus</source>
        <translation>Allocation|Choose a target</translation>
    </message>
    <message>
        <source>SELAA</source>
        <translation>BROWSE</translation>
    </message>
    <message>
        <source>Selaa|Selaa kohdennuksia.</source>
        <translation>Browse|Browse allocation targets.</translation>
    </message>
    <message>
        <source>Kommentti</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>Kommentti|Kirjoita kommentti. Näkyy raportilla.</source>
        <translation>Comment|Write a comment. It shows on the report.</translation>
    </message>
    <message>
        <source>Määrä</source>
        <translation>Amount</translation>
    </message>
    <message>
        <source>Määrä|Kirjoita määrä. Näkyy raportilla.</source>
        <translation>Amount|Write an amount. It shows on the report.</translation>
    </message>
    <message>
        <source>Tallenna|Tallenna kohdennus</source>
        <translation>Save|Save the allocation</translation>
    </message>
    <message>
        <source>Lopeta|Lopeta kohdennus</source>
        <translation>End|End the allocation</translation>
    </message>
    <message>
        <source>Valmis|Kohdennus valmis</source>
        <translation>Done|Allocation done</translation>
    </message>
    <message>
        <source>Kohdennus:</source>
        <translation>Allocation:</translation>
    </message>
    <message>
        <source>Kommentti:</source>
        <translation>Comment:</translation>
    </message>
    <message>
        <source>Määrä:</source>
        <translation>Amount:</translation>
    </message>
    <message>
        <source>LEIMAUSTIEDOT</source>
        <translation>STAMP DETAILS</translation>
    </message>
    <message>
        <source>Työaikaleimaus|Viimeisimmän työaikaleimaukset kellonaika ja päivämäärä</source>
        <translation>Work-time stamp|Time and date of the latest work-time stamp</translation>
    </message>
    <message>
        <source>Viesti|Viimeisin viesti</source>
        <translation>Message|The latest message</translation>
    </message>
    <message>
        <source>Kohdennus|Edellinen kohdennus</source>
        <translation>Allocation|The previous allocation</translation>
    </message>
    <message>
        <source>Aika|Edellisen kohdennuksen kellonaika ja päivämäärä</source>
        <translation>Time|Time and date of the previous allocation</translation>
    </message>
    <message>
        <source>Kommentti|Edellisen kohdennuksen komentti</source>
        <translation>Comment|Comment of the previous allocation</translation>
    </message>
    <message>
        <source>Määrä|Edellisen kohdennuksen määrä</source>
        <translation>Amount|Amount of the previous allocation</translation>
    </message>
    <message>
        <source>Viimeisin työaikaleimaus:</source>
        <translation>Latest work-time stamp:</translation>
    </message>
    <message>
        <source>Viesti:</source>
        <translation>Message:</translation>
    </message>
    <message>
        <source>Viimeisin kohdennus:</source>
        <translation>Latest allocation:</translation>
    </message>
    <message>
        <source>Aika:</source>
        <translation>Time:</translation>
    </message>
    <message>
        <source>Yhdistetään...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>Yhdistetty </source>
        <translation>Connected </translation>
    </message>
    <message>
        <source>Ei yhteyttä</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>Ei verkkoyhteyttä</source>
        <translation>No network connection</translation>
    </message>
    <message>
        <source>Keskeytä</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Käyttöohjetta %1 ei voi avata.</source>
        <translation>Cannot open the user guide %1.</translation>
    </message>
    <message>
        <source>Ohjelma jatkaa toimintaansa ilmoitusalueella.</source>
        <translation>The program keeps running in the notification area.</translation>
    </message>
    <message>
        <source>Kohdennus lopetettu</source>
        <translation>Allocation ended</translation>
    </message>
    <message>
        <source>KOHDENNUS VALMIS: &apos;%1&apos;</source>
        <translation>ALLOCATION DONE: &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Kohdennus</source>
        <translation>Allocation</translation>
    </message>
    <message>
        <source>&apos;%1&apos; ei ole kelvollinen desimaaliluku</source>
        <translation>&apos;%1&apos; is not a valid decimal number</translation>
    </message>
    <message>
        <source>Ei yhteyttä VILO palvelimeen. Yritä hetken kuluttua uudelleen.</source>
        <translation>No connection to the VILO server. Try again in a moment.</translation>
    </message>
    <message>
        <source>Ei yhteyttä palvelimeen %1 (verkkovirhe: %2).</source>
        <translation>No connection to the server %1 (network error: %2).</translation>
    </message>
    <message>
        <source>Palvelinta ei löytynyt.</source>
        <translation>The server was not found.</translation>
    </message>
    <message>
        <source>Ei yhteyttä palvelimeen %1.</source>
        <translation>No connection to the server %1.</translation>
    </message>
    <message>
        <source>Ei käyttöoikeutta.</source>
        <translation>Access denied.</translation>
    </message>
    <message>
        <source>Käyttäjätunnus tai salasana ei kelpaa.</source>
        <translation>The user name or password is not valid.</translation>
    </message>
    <message>
        <source>Yhteysvirhe.</source>
        <translation>Connection error.</translation>
    </message>
    <message>
        <source>Ei yhteyttä palvelimeen %1 (etävirhe: %2).</source>
        <translation>No connection to the server %1 (remote error: %2).</translation>
    </message>
    <message>
        <source>Ei yhteyttä välityspalvelimeen.</source>
        <translation>No connection to the proxy server.</translation>
    </message>
    <message>
        <source>Käyttäjä käynnisti toisen istunnon. Ohjelma suljetaan.</source>
        <translation>The user started another session. The program closes.</translation>
    </message>
    <message>
        <source>VILO Työajanseuranta -palvelu on pysäytetty.</source>
        <translation>The VILO time-tracking service has been stopped.</translation>
    </message>
    <message>
        <source>SISÄÄN</source>
        <translation>IN</translation>
    </message>
    <message>
        <source>ULOS</source>
        <translation>OUT</translation>
    </message>
    <message>
        <source>Ei työaikaleimauksia</source>
        <translation>No work-time stamps</translation>
    </message>
    <message>
        <source>AUTOMAATTILEIMAUS </source>
        <translation>AUTOMATIC STAMP </translation>
    </message>
    <message>
        <source>&apos;%1&apos; ei ole kelvollinen kellonaika.</source>
        <translation>&apos;%1&apos; is not a valid time.</translation>
    </message>
    <message>
        <source>Paluuaika %1 on jo mennyt. Valitse tuleva paluuaika.</source>
        <translation>The return time %1 has already passed. Choose a return time ahead.</translation>
    </message>
    <message>
        <source>Liukuma</source>
        <translation>Flexitime</translation>
    </message>
    <message>
        <source>Jousto</source>
        <translation>Flex balance</translation>
    </message>
    <message>
        <source>Saldo</source>
        <translation>Balance</translation>
    </message>
    <message>
        <source>Tämän hetkinen %1si. Paina Päivitä päivittääksesi %1.</source>
        <translation>Your current %1. Press Refresh to update it.</translation>
    </message>
    <message>
        <source>Viesti</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Kirjoita viesti</source>
        <translation>Write a message</translation>
    </message>
</context>
<context>
    <name>TProxyContext</name>
    <message>
        <source>Välityspalvelimen osoite on puutteellinen: anna välityspalvelimen nimi ja portti (1–65535) asetuksissa.</source>
        <translation>The proxy server address is incomplete: enter the proxy server&apos;s name and port (1–65535) in the settings.</translation>
    </message>
    <message>
        <source>Tuntematon SOCKS-tunnistautumistapa %1.</source>
        <translation>Unknown SOCKS authentication method %1.</translation>
    </message>
    <message>
        <source>Tuntematon SOCKS-versio %1.</source>
        <translation>Unknown SOCKS version %1.</translation>
    </message>
    <message>
        <source>Tuntematon välityspalvelimen tyyppi %1.</source>
        <translation>Unknown proxy server type %1.</translation>
    </message>
</context>
</TS>
