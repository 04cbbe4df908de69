<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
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
</TS>
