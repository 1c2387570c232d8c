/* Site tables and the command queue of the demonstration database. */
create table station (
  id_station integer not null primary key,
  nomstation varchar(30),
  adresseip varchar(50)
);
create table securite (
  id_securite integer not null primary key,
  utilisateur varchar(30),
  nomcomplet varchar(80)
);
create table ops7310 (
  id_ops7310 integer not null primary key,
  todo char(1),
  commande varchar(50),
  application varchar(50),
  id_station integer,
  creationdh timestamp
);
create table ops7310resultat (
  id_ops7310resultat integer not null primary key,
  id_ops7310 integer,
  id_station integer,
  application varchar(50),
  coderesultat integer,
  texteresultat blob sub_type text,
  creationdh timestamp
);
create generator gen_ops7310;
create generator gen_ops7310resultat;
set term ^;
create trigger ops7310_bi for ops7310 active before insert as
begin
  if (new.id_ops7310 is null) then new.id_ops7310 = gen_id(gen_ops7310, 1);
  if (new.creationdh is null) then new.creationdh = current_timestamp;
end^
create trigger ops7310resultat_bi for ops7310resultat active before insert as
begin
  if (new.id_ops7310resultat is null) then new.id_ops7310resultat = gen_id(gen_ops7310resultat, 1);
  if (new.creationdh is null) then new.creationdh = current_timestamp;
end^
set term ;^
commit;
